/*
 * Writes a creation time onto an existing file on Windows by converting seconds since 1970 to
 * FILETIME ticks. A negative time or a file that cannot be opened is skipped, and a failed
 * SetFileTime is ignored.
 */
#include <windows.h>

#include "host/FileCreationStamp.h"
#include "platform/WinText.h"

namespace pontalis {

void StampFileCreationTime(const std::string& path, std::time_t when) {
  if (when < 0) return;
  // FILETIME counts 100 ns intervals since 1601-01-01 UTC.
  const unsigned long long ticks =
      (static_cast<unsigned long long>(when) + 11644473600ULL) * 10000000ULL;
  FILETIME created{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE h = CreateFileW(WideFromAnsi(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  SetFileTime(h, &created, nullptr, nullptr);
  CloseHandle(h);
}

}  // namespace pontalis
