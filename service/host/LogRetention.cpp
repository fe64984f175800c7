#include "host/LogRetention.h"

#include <cstdint>

#include "base/LocalTime.h"

namespace pontalis {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Seconds of the local wall-clock reading of `t`, counted as if that reading
// were UTC. Differences between two such values ignore daylight-saving
// shifts, as differences between two wall-clock readings do.
std::int64_t LocalWallSeconds(std::time_t t) {
  const std::tm tm = ToLocalTime(t);
  const std::int64_t days =
      DaysFromCivil(static_cast<std::int64_t>(tm.tm_year) + 1900,
                    static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday));
  return days * kSecondsPerDay + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

}  // namespace

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

long WholeDaysSinceStartOfDay(std::time_t created, std::time_t now) {
  const std::int64_t now_wall = LocalWallSeconds(now);
  const std::int64_t start_of_day =
      now_wall - ((now_wall % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
  std::int64_t diff = start_of_day - LocalWallSeconds(created);
  if (diff < 0) diff = -diff;
  return static_cast<long>(diff / kSecondsPerDay);
}

bool LogIsExpired(std::time_t created, std::time_t now) {
  return WholeDaysSinceStartOfDay(created, now) >= kLogRetentionDays;
}

}  // namespace pontalis
