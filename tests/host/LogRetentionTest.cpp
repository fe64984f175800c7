#include <gtest/gtest.h>

#include "host/LogRetention.h"

namespace pontalis {
namespace {

std::time_t Local(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(LogRetention, CountsWholeDaysFromTheStartOfTodayAndExpiresAtFiveOrMore) {
  const std::time_t created = Local(2026, 3, 10, 15, 0);
  struct Case {
    std::time_t now;
    long days;
    bool expired;
  } cases[] = {
      {Local(2026, 3, 10, 16, 0), 0, false},   // same day, start of day lies before creation
      {Local(2026, 3, 15, 9, 0), 4, false},    // D+5: 4 days 9 hours at 00:00
      {Local(2026, 3, 15, 23, 59), 4, false},  // still D+5
      {Local(2026, 3, 16, 0, 30), 5, true},    // D+6: 5 days 9 hours
      {Local(2026, 3, 19, 12, 0), 8, true},    // missed days: still discarded
      {Local(2026, 4, 20, 12, 0), 40, true},
      {Local(2026, 3, 4, 12, 0), 6, true},  // creation in the future (clock set back)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WholeDaysSinceStartOfDay(created, c.now), c.days) << std::ctime(&c.now);
    EXPECT_EQ(LogIsExpired(created, c.now), c.expired) << std::ctime(&c.now);
  }
}

}  // namespace
}  // namespace pontalis
