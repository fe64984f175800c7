#include <windows.h>

#include "host/FileBirthTime.h"

namespace pontalis {
namespace {

// FILETIME counts 100 ns intervals since 1601-01-01 (UTC).
constexpr unsigned long long kTicksPerSecond = 10000000ULL;
constexpr unsigned long long kEpochOffsetSeconds = 11644473600ULL;  // 1601 -> 1970

}  // namespace

std::optional<std::time_t> FileBirthTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  const unsigned long long ticks =
      (static_cast<unsigned long long>(data.ftCreationTime.dwHighDateTime) << 32) |
      data.ftCreationTime.dwLowDateTime;
  const unsigned long long seconds = ticks / kTicksPerSecond;
  if (seconds < kEpochOffsetSeconds) return std::nullopt;  // no usable time recorded
  return static_cast<std::time_t>(seconds - kEpochOffsetSeconds);
}

}  // namespace pontalis
