#include <cerrno>
#include <cstdio>
#include <system_error>

#include "status/FileMoveOver.h"

namespace pontalis::status {

std::optional<std::string> MoveFileOver(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
  return std::error_code(errno, std::generic_category()).message();
}

}  // namespace pontalis::status
