#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "host/InstanceLock.h"

namespace pontalis {
namespace {

// How long a refused copy waits for the holder's process id, which the holder
// writes just after taking the lock.
constexpr int kPidReadTries = 20;
constexpr std::chrono::milliseconds kPidReadPause{10};

int OpenLockFile(const std::string& path) {
  // O_NOFOLLOW: a link planted at the name fails the open (ELOOP); the pid
  // is never written through it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    const int first = errno;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) errno = first;
  }
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  return fd;
}

// Tries the lock without waiting: true when taken, false when another open
// file holds it.
bool TryLock(int fd, int operation, const std::string& path) {
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    const int err = errno;
    ::close(fd);
    throw std::system_error(err, std::generic_category(), path);
  }
  return true;
}

long ReadHolder(int fd) {
  for (int i = 0; i < kPidReadTries; ++i) {
    char buf[32];
    const ssize_t n = ::pread(fd, buf, sizeof(buf) - 1, 0);
    if (n > 0) {
      if (const long pid = ParseLockHolder(std::string(buf, static_cast<size_t>(n)))) return pid;
    }
    std::this_thread::sleep_for(kPidReadPause);
  }
  return 0;
}

}  // namespace

InstanceLock::InstanceLock(std::string path) : path_(std::move(path)), handle_(-1) {
  const int fd = OpenLockFile(path_);
  if (!TakeWithinMoment([&] { return TryLock(fd, LOCK_EX, path_); })) {
    holder_ = ReadHolder(fd);
    ::close(fd);
    return;
  }
  handle_ = fd;
  held_ = true;
  const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
  // A read-only lock file keeps its old text; the lock is what counts.
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
}

InstanceLock::~InstanceLock() {
  // Closing the descriptor releases the flock.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::optional<long> RunningInstance(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;  // no lock file (or a link): no copy ever ran here
  std::optional<long> holder;
  if (TryLock(fd, LOCK_SH, path)) {
    ::flock(fd, LOCK_UN);
  } else {
    holder = ReadHolder(fd);
  }
  ::close(fd);
  return holder;
}

}  // namespace pontalis
