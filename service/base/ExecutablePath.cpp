#include "base/ExecutablePath.h"

#include <filesystem>
#include <system_error>

namespace pontalis {

std::string EnterExecutableDirectory() {
  const std::string directory = ExecutableDirectory();
  std::error_code ec;
  std::filesystem::current_path(directory, ec);
  if (ec) return directory + ": " + ec.message();
  return {};
}

}  // namespace pontalis
