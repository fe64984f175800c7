/*
 * Caches the working directory seen on the first StartingDirectory call, so later changes of
 * directory do not alter what it reports.
 */
#include "base/ExecutablePath.h"

#include <filesystem>
#include <system_error>

namespace pontalis {

namespace {
std::string& Starting() {
  static std::string directory;
  return directory;
}
}  // namespace

std::string StartingDirectory() {
  if (Starting().empty()) {
    std::error_code ec;
    Starting() = std::filesystem::current_path(ec).string();
  }
  return Starting();
}

}  // namespace pontalis
