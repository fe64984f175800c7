/*
 * Resolves the DATA_DIRECTORY setting to an absolute folder ending in a separator, then makes it
 * the working directory after recording the starting directory.
 */
#include "base/DataDirectory.h"

#include <filesystem>
#include <system_error>

#include "base/ExecutablePath.h"

namespace pontalis {

std::string DataDirectory(const std::string& setting) {
  if (setting.empty()) return ExecutableDirectory();
  std::filesystem::path path(setting);
  if (path.is_relative()) path = std::filesystem::path(ExecutableDirectory()) / path;
  std::string text = path.lexically_normal().string();
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  // Both the native separator and '/' count as trailing; e.g. "dados" beside an executable in
  // /opt/p/ becomes "/opt/p/dados/".
  if (text.empty() || (text.back() != separator && text.back() != '/')) text += separator;
  return text;
}

std::string EnterDataDirectory(const std::string& directory) {
  // StartingDirectory records the working directory only on its first call, so it must run before
  // current_path changes it.
  StartingDirectory();  // kept before it changes
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) {
    std::filesystem::create_directories(directory, ec);
    if (ec) return directory + ": " + ec.message();
  }
  std::filesystem::current_path(directory, ec);
  if (ec) return directory + ": " + ec.message();
  return {};
}

}  // namespace pontalis
