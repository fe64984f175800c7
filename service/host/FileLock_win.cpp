#include <windows.h>

#include <system_error>

#include "host/FileLock.h"

namespace pontalis {
namespace {

[[noreturn]] void ThrowLastError(const std::string& path) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), path);
}

}  // namespace

FileLock::FileLock(const std::string& path) : handle_(0) {
  // Shared read, write and delete, so every writer can open the lock file at
  // once; the byte-range lock below is what excludes them.
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError(path);
  // Byte-range locks belong to the handle, so two FileLocks in one process
  // exclude each other as well. The first byte is locked whether or not the
  // file holds it. Without LOCKFILE_FAIL_IMMEDIATELY the call waits.
  OVERLAPPED at_start{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at_start)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(err);
    ThrowLastError(path);
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

FileLock::~FileLock() {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at_start{};
  ::UnlockFileEx(file, 0, 1, 0, &at_start);
  ::CloseHandle(file);
}

}  // namespace pontalis
