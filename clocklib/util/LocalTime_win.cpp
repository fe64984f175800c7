/*
 * Converts a time to local fields with the Windows reentrant call.
 */
#include "util/LocalTime.h"

namespace vexor {

// Microsoft's localtime_s takes the output first and returns 0 on success.
bool LocalTime(std::time_t when, std::tm* out) { return localtime_s(out, &when) == 0; }

}  // namespace vexor
