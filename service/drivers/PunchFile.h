#pragma once

#include <ctime>
#include <string>

namespace pontalis {

// The current local time, broken down.
std::tm LocalNow();

// Name of a clock's punch file for the given local time: year, month, day,
// hour and second joined by "_" plus ".txt", e.g. "2024_06_20_14_07.txt".
// The minute is left out on purpose: the punch import only needs a fresh
// name per export, and integrators' scripts look for this pattern.
std::string PunchFileName(const std::tm& now);

}  // namespace pontalis
