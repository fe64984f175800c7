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
  const unsigned long long seconds = ticks / kTicksPerSecond;
  if (seconds < kSecondsFrom1601To1970) return std::nullopt;
  return static_cast<std::time_t>(seconds - kSecondsFrom1601To1970);
}

}  // namespace pontalis
