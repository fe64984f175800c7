/*
 * Gives the current local time and turns it into a punch file name of zero-padded date and time
 * fields.
 */
#include "drivers/PunchFile.h"

#include <cstdio>

#include "base/LocalTime.h"

namespace pontalis {

std::tm LocalNow() { return ToLocalTime(std::time(nullptr)); }

std::string PunchFileName(const std::tm& now) {
  char name[64];
  std::snprintf(name, sizeof name, "%04d_%02d_%02d_%02d_%02d.txt", now.tm_year + 1900,
                now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_sec);
  return name;
}

}  // namespace pontalis
