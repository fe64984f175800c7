/*
 * Converts between civil dates and a signed count of seconds whose zero is 1970-01-01 00:00:00.
 * CivilToSeconds goes through a day count from DaysFromCivil, and SecondsToCivil runs the same
 * arithmetic in reverse.
 */
#include "LocalClock.h"

namespace vxsim {

namespace {

// Days since 1970-01-01 of a Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts the year from March so that the leap day falls last: January and February 2024 belong
  // to year 2023 here.
  y -= m <= 2;
  // Floors toward minus infinity, so year -1 falls in era -1, not era 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March: March 1 gives 0 and January 1 (m = 1) gives (153 * 10 +
  // 2) / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

int64_t CivilToSeconds(const CivilTime& t) {
  // Adds the days past the 1st of the month as plain seconds, so 30 February 2023 becomes 1
  // February plus 29 days, which is 2 March.
  return DaysFromCivil(t.year, t.month, 1) * 86400 + (t.day - 1) * int64_t{86400} +
         t.hour * int64_t{3600} + t.minute * int64_t{60} + t.second;
}

CivilTime SecondsToCivil(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Floors negative input: -1 gives days -1 and rest 86399, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March: 0 is March, 10 is January and 11 is February.
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

}  // namespace vxsim
