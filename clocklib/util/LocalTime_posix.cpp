/*
 * Converts a time to local fields with the reentrant POSIX call.
 */
#include "util/LocalTime.h"

namespace vexor {

// localtime_r returns out on success and null on failure.
bool LocalTime(std::time_t when, std::tm* out) { return localtime_r(&when, out) != nullptr; }

}  // namespace vexor
