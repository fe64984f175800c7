#pragma once

#include <cstdint>
#include <ctime>

namespace pontalis {

// The service log is discarded once this many whole days lie between its
// creation and the start of the current day.
inline constexpr long kLogRetentionDays = 5;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d);

// Whole days between the start (00:00) of the local day that holds `now` and
// the instant `created`, both read on the local wall clock; the absolute
// difference, truncated.
long WholeDaysSinceStartOfDay(std::time_t created, std::time_t now);

// True when a log created at `created` is to be discarded at `now`: the day
// count has reached the retention, whether on the first day that reaches it
// or on any later one (a log that missed that day must not grow forever).
bool LogIsExpired(std::time_t created, std::time_t now);

}  // namespace pontalis
