/*
 * POSIX side of the credential-file seam declared in OperatorToken.h. It creates the file
 * exclusively with owner-only permissions, reads it back only when it is a small regular file
 * reached without a link, and fills buffers from getrandom. Each read, write and getrandom call is
 * retried when a signal interrupts it, and every descriptor is opened close-on-exec so child
 * processes never inherit it.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "status/OperatorToken.h"

namespace pontalis::status {

bool CreatePrivateFile(const std::string& path, const std::string& content, bool& exists,
                       std::string& error) {
  exists = false;
  // O_EXCL makes the open fail on any existing name, and O_NOFOLLOW refuses a symbolic link there.
  // Either case sets `exists` through EEXIST or ELOOP instead of writing over whatever stands at
  // the path.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    exists = errno == EEXIST;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // The mode asked for may have lost bits to the umask, never gained any;
  // set it outright all the same.
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t written = 0;
  while (ok && written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  // errno is saved before close, which may overwrite it, so the message names the write or fsync
  // that failed.
  const int saved = errno;
  ::close(fd);
  // A partly written file is unlinked, so no truncated token stays behind and the name is free for
  // a later exclusive create.
  if (!ok) {
    error = path + ": " + std::strerror(saved);
    ::unlink(path.c_str());
  }
  return ok;
}

CredentialProblem ReadPrivateFile(const std::string& path, size_t limit, std::string& content,
                                  std::string& detail) {
  // O_NONBLOCK keeps the open from waiting when a FIFO stands at the name; the S_ISREG test below
  // then rejects it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    detail = std::strerror(errno);
    if (errno == ENOENT) return CredentialProblem::kMissing;
    if (errno == EACCES || errno == EPERM) return CredentialProblem::kDenied;
    return CredentialProblem::kDamaged;  // ELOOP: a link stands there
  }
  struct stat st {};
  // The size is checked against `limit` before the buffer is allocated, so an oversized file never
  // costs memory.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > limit) {
    ::close(fd);
    detail = "não é um arquivo comum";
    return CredentialProblem::kDamaged;
  }
  content.assign(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A read that ends early leaves the content at the bytes actually read, not at the size fstat
  // reported.
  content.resize(got);
  return CredentialProblem::kNone;
}

bool SystemRandom(unsigned char* out, size_t count) {
  size_t got = 0;
  while (got < count) {
    // Flags 0 draw from the urandom source and block only until the kernel pool is first seeded.
    const ssize_t n = ::getrandom(out + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace pontalis::status
