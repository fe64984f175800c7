/*
 * Windows form of MoveFileOver: opens the source for writing, flushes its buffers, closes it, then
 * renames it over the target with replace and write-through flags. Each failing step returns the
 * system's error text.
 */
#include <windows.h>

#include "platform/WinText.h"
#include "status/FileMoveOver.h"

namespace pontalis::status {

std::optional<std::string> MoveFileOver(const std::string& from, const std::string& to) {
  const std::wstring wide_from = WideFromUtf8(from);
  // The new file's bytes reach the disk before its name does.
  HANDLE file = CreateFileW(wide_from.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemErrorText(GetLastError());
  const BOOL flushed = FlushFileBuffers(file);
  // Read before CloseHandle, which could overwrite the thread's last error.
  const DWORD flush_error = GetLastError();
  CloseHandle(file);
  if (!flushed) return SystemErrorText(flush_error);
  // Reached only after a successful flush, so the name never points at unflushed bytes.
  if (MoveFileExW(wide_from.c_str(), WideFromUtf8(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::nullopt;
  }
  return SystemErrorText(GetLastError());
}

}  // namespace pontalis::status
