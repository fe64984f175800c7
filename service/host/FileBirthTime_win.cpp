/*
 * Converts between a file's creation time, a FILETIME counting 100 ns ticks since 1601, and
 * seconds since 1970. Reading goes through the file's attribute data. Setting opens the file for
 * attribute writes only, then reads the time back through FileBirthTime, so it reports success
 * only when the stored value matches.
 */
#include <windows.h>

#include "host/FileBirthTime.h"
#include "platform/WinText.h"

namespace pontalis {

namespace {
// FILETIME counts 100 ns intervals since 1601-01-01 UTC.
constexpr unsigned long long kTicksPerSecond = 10000000ULL;
constexpr unsigned long long kSecondsFrom1601To1970 = 11644473600ULL;
}  // namespace

std::optional<std::time_t> FileBirthTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(WideFromAnsi(path).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  const unsigned long long ticks =
      (static_cast<unsigned long long>(data.ftCreationTime.dwHighDateTime) << 32) |
      data.ftCreationTime.dwLowDateTime;
  // Whole seconds, truncated: 116444736015000000 ticks give 11644473601 seconds, which is 1 after
  // the 1970 offset.
  const unsigned long long seconds = ticks / kTicksPerSecond;
  // A creation time before 1970 has no non-negative time_t, so it counts as unknown.
  if (seconds < kSecondsFrom1601To1970) return std::nullopt;
  return static_cast<std::time_t>(seconds - kSecondsFrom1601To1970);
}

bool SetFileBirthTime(const std::string& path, std::time_t t) {
  if (t < 0) return false;
  const unsigned long long ticks =
      (static_cast<unsigned long long>(t) + kSecondsFrom1601To1970) * kTicksPerSecond;
  FILETIME created{};
  created.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFULL);
  created.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  HANDLE file = CreateFileW(WideFromAnsi(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The null pointers leave the access and write times as they are.
  const BOOL set = SetFileTime(file, &created, nullptr, nullptr);
  CloseHandle(file);
  // Some file systems accept the call and keep nothing (Wine on a Linux file
  // system): only a time that reads back counts.
  return set != FALSE && FileBirthTime(path) == t;
}

}  // namespace pontalis
