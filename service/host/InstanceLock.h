#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pontalis {

// The one-running-copy lock: "Pontalis.lock" beside the executable, held
// exclusively by the service and by a single cycle run (--once) for the whole
// life of the process, so two processes never cycle against one database at
// the same time. The holder writes its process id into the file, so a second
// copy can name it. The lock goes with the process, also when it crashes; the
// file itself stays.
//
// POSIX side: open() plus flock(LOCK_EX | LOCK_NB). Windows side: CreateFile
// with shared read/write plus LockFileEx (exclusive, fail immediately) on one
// byte far past the process id, so other processes can still read the id.
class InstanceLock {
 public:
  // The lock file's name beside the executable.
  static constexpr const char* kFileName = "Pontalis.lock";

  // Tries to take the lock once, without waiting. Throws std::system_error
  // (naming the path) when the file can be neither created nor opened. In a
  // folder that is not writable, an existing lock file is locked read-only and
  // the process id is not written.
  explicit InstanceLock(std::string path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool Held() const { return held_; }
  // When not held: the process id written by the holder; 0 when it could not
  // be read.
  long Holder() const { return holder_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::intptr_t handle_;  // file descriptor (POSIX) or HANDLE (Windows); -1/0 when closed
  bool held_ = false;
  long holder_ = 0;
};

// Whether a copy of the program holds the lock on `path`, and its process id
// (0 when unreadable), without taking the lock: for the operator commands,
// which never take it.
std::optional<long> RunningInstance(const std::string& path);

// The process id in the lock file's text: its leading decimal digits; 0 when
// there are none or they are out of range.
long ParseLockHolder(const std::string& text);

// Tries `attempt` until it succeeds, for about 50 ms: RunningInstance holds a
// shared lock for an instant, and a copy that starts meanwhile must not be
// refused for it. True once an attempt succeeded.
bool TakeWithinMoment(const std::function<bool()>& attempt);

}  // namespace pontalis
