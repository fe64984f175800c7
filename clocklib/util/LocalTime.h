#ifndef VEXOR_UTIL_LOCALTIME_H
#define VEXOR_UTIL_LOCALTIME_H

#include <ctime>

namespace vexor {

// Thread-safe broken-down local time of `when`; false when the platform cannot convert it.
bool LocalTime(std::time_t when, std::tm* out);

}  // namespace vexor

#endif
