// Date and time texts of the vx7100 tool: what a technician types for
// set-datetime, and what the device library reports for the clock.
#pragma once

#include <optional>
#include <string>

namespace vx7100tool {

struct CivilTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const CivilTime&) const = default;
};

// The years the clock can hold: its packed time counts from 1 January 2000.
inline constexpr int kFirstYear = 2000;
inline constexpr int kLastYear = 2099;

// A real calendar date (leap years included) in the clock's years, and a
// time of day with hours 0-23 and minutes and seconds 0-59.
bool IsValid(const CivilTime& t);

// "dd/mm/yyyy hh:mm:ss" (day, month and hour may have one digit) or
// "yyyy-mm-ddThh:mm:ss" (a blank may stand for the T). Anything else, and any
// value IsValid refuses, gives none.
std::optional<CivilTime> ParseUserDateTime(const std::string& text);

// The library's date-time text "hh:mm:ss dd/mm/yyyy"; none when the text has
// another form.
std::optional<CivilTime> ParseClockText(const std::string& text);

// "dd/mm/yyyy hh:mm:ss".
std::string Format(const CivilTime& t);
// The library's argument form: "YYYYMMDDhhmmss".
std::string LibraryArgument(const CivilTime& t);

// Seconds from `pc` to `clock`, both read as local times of this computer.
long long DriftSeconds(const CivilTime& clock, const CivilTime& pc);

}  // namespace vx7100tool
