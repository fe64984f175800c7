#pragma once

#include <vector>

#include "drivers/ClockTime.h"
#include "sync/TdmPrincipal.h"

namespace pontalis::status {

// The clocks in use, read with the collection's own clock query on the
// module's connection (opened here when it is not open, closed again).
// Throws for a database failure.
std::vector<ClockTarget> ReadActiveClocks(TdmPrincipal& dm);

}  // namespace pontalis::status
