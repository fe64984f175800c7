/*
 * Formats and parses time points as UTC ISO text with its own calendar arithmetic, and as local
 * date and time through ToLocalTime. ParseIsoUtc reads the "YYYY-MM-DDTHH:MM:SSZ" form that IsoUtc
 * writes.
 */
#include "status/TimeText.h"

#include <cstdio>

#include "base/LocalTime.h"

namespace pontalis::status {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the
// civil-calendar algorithms with 400-year eras starting on 1 March).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Worked example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct Civil {
  long long y;
  unsigned m, d;
};

// The reverse of DaysFromCivil, e.g. -1 gives 1969-12-31; months count from March inside the era,
// so January and February belong to the next year.
Civil CivilFromDays(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<long long>(yoe) + era * 400 + (m <= 2), m, d};
}

long long SecondsOf(TimePoint t) {
  // duration_cast truncates toward zero, dropping any fraction of a second.
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::tm Local(TimePoint t) { return ToLocalTime(static_cast<std::time_t>(SecondsOf(t))); }

}  // namespace

std::string IsoUtc(TimePoint t) {
  const long long secs = SecondsOf(t);
  long long days = secs / 86400;
  long long rest = secs % 86400;
  // C++ division truncates toward zero, so a time before 1970 has a negative remainder; e.g. -1 s
  // becomes day -1 at 86399 s, "1969-12-31T23:59:59Z".
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const Civil c = CivilFromDays(days);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", c.y, c.m, c.d,
                rest / 3600, rest / 60 % 60, rest % 60);
  return text;
}

std::optional<TimePoint> ParseIsoUtc(const std::string& text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  // Yields -1 for any non-digit, which the range checks below then reject.
  auto number = [&](size_t at, size_t len) -> long long {
    long long n = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      n = n * 10 + (text[i] - '0');
    }
    return n;
  };
  const long long y = number(0, 4), mo = number(5, 2), d = number(8, 2);
  const long long h = number(11, 2), mi = number(14, 2), s = number(17, 2);
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
      s < 0 || s > 60) {
    return std::nullopt;
  }
  const long long secs =
      DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
      mi * 60 + s;
  return TimePoint(std::chrono::seconds(secs));
}

std::string LocalDateTime(TimePoint t) {
  const std::tm tm = Local(t);
  char text[40];
  // tm_mon counts from 0 and tm_year from 1900, hence the adjustments.
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string LocalHourMinute(TimePoint t) {
  const std::tm tm = Local(t);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", tm.tm_hour, tm.tm_min);
  return text;
}

}  // namespace pontalis::status
