/*
 * Writes a whole file into an exclusively created temporary beside it, syncs it, and renames it
 * over the target. TemporaryName keeps concurrent writers apart by process id and a per-process
 * counter. Once the temporary exists, any failing step unlinks it and returns a reason that names
 * the step.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/ReplaceFile.h"

namespace pontalis {
namespace {

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
std::string Reason(const std::string& step) { return step + ": " + std::strerror(errno); }

// A name no other writer of this process or another uses at the same time.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

}  // namespace

std::optional<std::string> ReplaceWholeFile(const std::string& path, const std::string& content) {
  const std::string temporary = TemporaryName(path);
  // O_EXCL with O_NOFOLLOW fails on any existing entry of that name, a link included; rename keeps
  // the inode, so the replaced file ends up with mode 0600.
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Reason("criar " + temporary);
  size_t written = 0;
  std::optional<std::string> failure;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    // An interrupted write is retried; any other zero or negative count stops the loop, since no
    // progress is made.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = Reason("gravar " + temporary);
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (!failure && ::fsync(fd) != 0) failure = Reason("gravar " + temporary);
  // Close runs even after a failure, so the descriptor is always released; its own error is
  // reported only when nothing failed earlier.
  if (::close(fd) != 0 && !failure) failure = Reason("fechar " + temporary);
  if (!failure && ::rename(temporary.c_str(), path.c_str()) != 0)
    failure = Reason("substituir " + path);
  if (failure) ::unlink(temporary.c_str());
  return failure;
}

}  // namespace pontalis
