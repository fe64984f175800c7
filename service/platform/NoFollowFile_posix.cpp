/*
 * Opens a file on POSIX with O_NOFOLLOW, checks through fstat that the descriptor is a regular
 * file, and then wraps it in a FILE whose stdio mode matches the open flags.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/NoFollowFile.h"

namespace pontalis {

FilePtr OpenNoFollow(const std::string& path, NoFollowMode mode) {
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // a FIFO must not block the open
  const char* fmode = "rb";
  switch (mode) {
    case NoFollowMode::kRead:
      flags |= O_RDONLY;
      break;
    case NoFollowMode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      fmode = "ab";
      break;
    case NoFollowMode::kTruncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      fmode = "wb";
      break;
    case NoFollowMode::kCreateNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      fmode = "wb";
      break;
  }
  // Mode 0644 is narrowed by the umask; under 027, for example, a new file gets 0640.
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Anything but a regular file, such as a FIFO or a device, is closed and reported as EINVAL.
    errno = EINVAL;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, fmode);
  if (f == nullptr) {
    // errno is kept across close so that the caller sees fdopen's own error.
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return FilePtr(f);
}

bool RemoveName(const std::string& path) {
  // unlink() removes a link itself, never its target.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace pontalis
