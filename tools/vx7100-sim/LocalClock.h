// The host's local wall-clock time, the one platform call the clock's
// time keeping needs.
#pragma once

#include "Protocol.h"

namespace vxsim {

CivilTime LocalNow();

// Seconds of a civil date and time counted on the proleptic Gregorian
// calendar (no time zone); normalises out-of-range days such as 30 February.
int64_t CivilToSeconds(const CivilTime& t);
CivilTime SecondsToCivil(int64_t seconds);

}  // namespace vxsim
