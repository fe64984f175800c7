#pragma once

#include <cstdint>
#include <string>

namespace pontalis {

// Exclusive lock on a file, held from construction to destruction, against
// other threads of this process and against other processes alike. The file
// is created (empty) if missing and never deleted, so every writer locks the
// same file even while the file it guards is deleted and created again.
// Construction blocks until the lock is free and throws std::system_error when
// the file cannot be opened or locked.
//
// POSIX side: open() plus flock(LOCK_EX); flock locks belong to the open file
// description, so two instances in one process exclude each other.
// Windows side: CreateFile with shared read/write plus LockFileEx
// (LOCKFILE_EXCLUSIVE_LOCK) on the first byte; UnlockFileEx and CloseHandle
// on destruction.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::intptr_t handle_;  // file descriptor (POSIX) or HANDLE (Windows)
};

}  // namespace pontalis
