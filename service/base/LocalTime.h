#pragma once

#include <ctime>

namespace pontalis {

// `t` (seconds since the epoch, UTC) broken down in the local time zone.
// POSIX side: localtime_r. Windows side: localtime_s.
std::tm ToLocalTime(std::time_t t);

}  // namespace pontalis
