#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "status/FileMoveOver.h"

namespace pontalis::status {

std::optional<std::string> MoveFileOver(const std::string& from, const std::string& to) {
  // The new file's bytes reach the disk before its name does: after a power
  // loss the name holds the old file or the whole new one, not an empty one.
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::error_code(errno, std::generic_category()).message();
  const int synced = ::fsync(fd);
  const int sync_error = errno;
  ::close(fd);
  if (synced != 0) return std::error_code(sync_error, std::generic_category()).message();
  if (std::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
  return std::error_code(errno, std::generic_category()).message();
}

}  // namespace pontalis::status
