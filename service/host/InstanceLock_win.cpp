/*
 * Windows side of the one-running-copy lock, built on one byte far past the process id.
 * InstanceLock locks that byte exclusively without waiting. RunningInstance locks it shared and
 * releases it at once, and reads the holder's id when the shared lock is refused. Every open uses
 * all sharing modes so other copies can read the file while it is held, and a handle that turns
 * out to be a link is closed and refused.
 */
#include <windows.h>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "host/InstanceLock.h"
#include "platform/WinText.h"

namespace pontalis {
namespace {

// The locked byte lies far past the process id text: Windows locks are
// mandatory, and the id must stay readable for a refused copy.
constexpr DWORD kLockOffset = 0x40000000;
// About 200 ms in all: 20 reads 10 ms apart, waiting for the holder to write its id after taking
// the lock.
constexpr int kPidReadTries = 20;
constexpr std::chrono::milliseconds kPidReadPause{10};

// FILE_FLAG_OPEN_REPARSE_POINT opens a link planted at the lock's name
// itself; such a handle is closed and refused, so nothing is written
// through the link.
constexpr DWORD kOpenFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

bool IsLink(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return !GetFileInformationByHandle(h, &info) ||
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Opens or creates the lock file read-write. When that is denied, an existing file is opened
// read-only and `writable` stays false. The first denial is restored as the last error, so the
// exception names it rather than the read-only attempt's error.
HANDLE OpenLockFile(const std::string& path, bool* writable) {
  const std::wstring wide = WideFromAnsi(path);
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                         kOpenFlags, nullptr);
  *writable = h != INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    h = CreateFileW(wide.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, kOpenFlags,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE) SetLastError(ERROR_ACCESS_DENIED);
  }
  if (h == INVALID_HANDLE_VALUE) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), path);
  }
  if (IsLink(h)) {
    CloseHandle(h);
    throw std::system_error(ERROR_CANT_ACCESS_FILE, std::system_category(), path);
  }
  return h;
}

// Tries the lock without waiting: true when taken, false when another handle
// holds it.
bool TryLock(HANDLE h, DWORD flags, const std::string& path) {
  OVERLAPPED at{};
  at.Offset = kLockOffset;
  if (LockFileEx(h, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
  const DWORD err = GetLastError();
  // Both errors are read as the byte being held by another handle.
  if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return false;
  // The handle is closed before throwing, so a caller must not close it again when TryLock throws.
  CloseHandle(h);
  throw std::system_error(static_cast<int>(err), std::system_category(), path);
}

void Unlock(HANDLE h) {
  OVERLAPPED at{};
  at.Offset = kLockOffset;
  UnlockFileEx(h, 0, 1, 0, &at);
}

long ReadHolder(HANDLE h) {
  for (int i = 0; i < kPidReadTries; ++i) {
    char buf[32];
    DWORD n = 0;
    // An OVERLAPPED with zero offset reads from the start of the file whatever the handle's
    // position; at most 31 bytes are read.
    OVERLAPPED at_start{};
    if (ReadFile(h, buf, sizeof(buf) - 1, &n, &at_start) && n > 0) {
      if (const long pid = ParseLockHolder(std::string(buf, n))) return pid;
    }
    std::this_thread::sleep_for(kPidReadPause);
  }
  return 0;
}

}  // namespace

InstanceLock::InstanceLock(std::string path) : path_(std::move(path)), handle_(0) {
  bool writable = false;
  HANDLE h = OpenLockFile(path_, &writable);
  if (!TakeWithinMoment([&] { return TryLock(h, LOCKFILE_EXCLUSIVE_LOCK, path_); })) {
    holder_ = ReadHolder(h);
    CloseHandle(h);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  held_ = true;
  // A read-only handle leaves the old text in place, so a refused copy may read a former holder's
  // id.
  if (writable) {
    const std::string pid = std::to_string(static_cast<long>(GetCurrentProcessId())) + "\r\n";
    DWORD written = 0;
    // Truncating at position 0 first means no digits of a longer former id remain after the new
    // one.
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(h)) {
      WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    }
  }
}

InstanceLock::~InstanceLock() {
  if (handle_ == 0) return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  Unlock(h);
  CloseHandle(h);
}

std::optional<long> RunningInstance(const std::string& path) {
  HANDLE h = CreateFileW(WideFromAnsi(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, kOpenFlags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;  // no lock file: no copy ever ran here
  if (IsLink(h)) {
    CloseHandle(h);
    return std::nullopt;
  }
  std::optional<long> holder;
  // Flags 0 asks for a shared lock, which succeeds only while no copy holds the exclusive one. It
  // is dropped at once, and the result is nullopt.
  if (TryLock(h, 0, path)) {
    Unlock(h);
  } else {
    holder = ReadHolder(h);
  }
  CloseHandle(h);
  return holder;
}

}  // namespace pontalis
