#include <windows.h>

#include <system_error>

#include "host/FileLock.h"
#include "platform/WinText.h"

namespace pontalis {

FileLock::FileLock(const std::string& path) : handle_(0) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link planted at the name itself,
  // which is then refused: nothing is created or locked through it.
  HANDLE h =
      CreateFileW(WideFromAnsi(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), path);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(h);
    throw std::system_error(ERROR_CANT_ACCESS_FILE, std::system_category(), path);
  }
  // Blocks until no other handle, in this process or another, holds the
  // first byte. Locks past the end of the file are allowed.
  OVERLAPPED at_start{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at_start)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    throw std::system_error(static_cast<int>(err), std::system_category(), path);
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

FileLock::~FileLock() {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at_start{};
  UnlockFileEx(h, 0, 1, 0, &at_start);
  CloseHandle(h);
}

}  // namespace pontalis
