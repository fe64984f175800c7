#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "host/FileLock.h"

namespace pontalis {

FileLock::FileLock(const std::string& path) : handle_(-1) {
  // O_NOFOLLOW: a link planted at the name fails the open (ELOOP) instead of
  // creating or locking whatever it points at.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    throw std::system_error(err, std::generic_category(), path);
  }
  handle_ = fd;
}

FileLock::~FileLock() {
  // Closing the descriptor releases the flock.
  ::close(static_cast<int>(handle_));
}

}  // namespace pontalis
