#include "base/DataDirectory.h"

#include <filesystem>

#include "base/ExecutablePath.h"

namespace pontalis {

std::string DataDirectory(const std::string& setting) {
  if (setting.empty()) return ExecutableDirectory();
  std::filesystem::path path(setting);
  if (path.is_relative()) path = std::filesystem::path(ExecutableDirectory()) / path;
  std::string text = path.lexically_normal().string();
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  if (text.empty() || (text.back() != separator && text.back() != '/')) text += separator;
  return text;
}

}  // namespace pontalis
