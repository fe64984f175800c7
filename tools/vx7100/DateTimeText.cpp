/*
 * Parses and prints the tool's date-time texts with two small scanners, Number and Literal, that
 * move one shared position through the text and fail without moving it. ParseUserDateTime picks a
 * form by looking for '/', scans either a day-first or a year-first date and then the shared
 * ":mm:ss" tail, and hands the result to IsValid. ParseClockText checks only the fixed "hh:mm:ss
 * dd/mm/yyyy" layout and runs no IsValid. Format and LibraryArgument print zero-padded fields.
 * DriftSeconds turns both times into seconds on one day count and subtracts them.
 */
#include "DateTimeText.h"

#include <cstdio>

namespace vx7100tool {
namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be 1-12, because it indexes kDays; IsValid checks the month before it
  // calls here. Leap years follow the Gregorian rule, so February has 29 days in a year divisible
  // by 4 unless it is a century year not divisible by 400.
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads `min` to `max` decimal digits at `pos`; advances `pos`.
bool Number(const std::string& text, std::size_t& pos, std::size_t min, std::size_t max,
            int* value) {
  // Reads at most `max` digits and leaves any further digits for the next step, so a 4-digit year
  // asked for with max 2 yields its first two digits. On failure `pos` and `*value` stay as they
  // were.
  std::size_t n = 0;
  int v = 0;
  while (pos + n < text.size() && n < max && text[pos + n] >= '0' && text[pos + n] <= '9') {
    v = v * 10 + (text[pos + n] - '0');
    ++n;
  }
  if (n < min) return false;
  pos += n;
  *value = v;
  return true;
}

bool Literal(const std::string& text, std::size_t& pos, char c) {
  // The end of the text counts as a mismatch, so a text that stops early never matches a
  // separator.
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Days from 1 January 1970 to the given civil date (proleptic Gregorian).
long long DaysFromEpoch(int y, int m, int d) {
  // Counts years from March, so a leap day is the last day of its year and only the era and
  // year-of-era carry the leap rules. Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy
  // (153*10+2)/5 = 306, doe 134685+92-3+306 = 135080, and 4*146097+135080-719468 = 0.
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

long long SecondsOf(const CivilTime& t) {
  // No time zone or daylight saving is applied, so both sides of DriftSeconds have to be in the
  // same local time for the difference to mean anything.
  return DaysFromEpoch(t.year, t.month, t.day) * 86400LL + t.hour * 3600LL + t.minute * 60LL +
         t.second;
}

}  // namespace

bool IsValid(const CivilTime& t) {
  // The month is checked before DaysInMonth, which would index out of its table for a month
  // outside 1-12.
  if (t.year < kFirstYear || t.year > kLastYear || t.month < 1 || t.month > 12) return false;
  if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
  return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
         t.second <= 59;
}

std::optional<CivilTime> ParseUserDateTime(const std::string& text) {
  CivilTime t;
  std::size_t pos = 0;
  bool ok = false;
  // A '/' anywhere in the text selects the day-first form; in that form the day, month and hour
  // take one or two digits, only a blank separates date and time, and the year needs exactly four
  // digits.
  if (text.find('/') != std::string::npos) {
    ok = Number(text, pos, 1, 2, &t.day) && Literal(text, pos, '/') &&
         Number(text, pos, 1, 2, &t.month) && Literal(text, pos, '/') &&
         Number(text, pos, 4, 4, &t.year) && Literal(text, pos, ' ') &&
         Number(text, pos, 1, 2, &t.hour);
  } else {
    ok = Number(text, pos, 4, 4, &t.year) && Literal(text, pos, '-') &&
         Number(text, pos, 2, 2, &t.month) && Literal(text, pos, '-') &&
         Number(text, pos, 2, 2, &t.day) && (Literal(text, pos, 'T') || Literal(text, pos, ' ')) &&
         Number(text, pos, 2, 2, &t.hour);
  }
  // Minutes and seconds take exactly two digits in both forms, the seconds are required, and
  // nothing may follow them, so a time ending in ":04:09" is accepted but one ending in ":4:09" or
  // ":04" is refused.
  ok = ok && Literal(text, pos, ':') && Number(text, pos, 2, 2, &t.minute) &&
       Literal(text, pos, ':') && Number(text, pos, 2, 2, &t.second) && pos == text.size();
  if (!ok || !IsValid(t)) return std::nullopt;
  return t;
}

std::optional<CivilTime> ParseClockText(const std::string& text) {
  CivilTime t;
  std::size_t pos = 0;
  // Every field takes a fixed number of digits and nothing may follow the year, but the values are
  // not range-checked, so an hour of 99 or a day 31 in month 02 still parses.
  const bool ok = Number(text, pos, 2, 2, &t.hour) && Literal(text, pos, ':') &&
                  Number(text, pos, 2, 2, &t.minute) && Literal(text, pos, ':') &&
                  Number(text, pos, 2, 2, &t.second) && Literal(text, pos, ' ') &&
                  Number(text, pos, 2, 2, &t.day) && Literal(text, pos, '/') &&
                  Number(text, pos, 2, 2, &t.month) && Literal(text, pos, '/') &&
                  Number(text, pos, 4, 4, &t.year) && pos == text.size();
  if (!ok) return std::nullopt;
  return t;
}

std::string Format(const CivilTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                t.minute, t.second);
  return text;
}

std::string LibraryArgument(const CivilTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// Positive when the clock is ahead of the computer: clock 10:00:30 and computer 10:00:00 on the
// same day give 30.
long long DriftSeconds(const CivilTime& clock, const CivilTime& pc) {
  return SecondsOf(clock) - SecondsOf(pc);
}

}  // namespace vx7100tool
