#pragma once

#include <string>

#include "status/StatusSnapshot.h"

namespace pontalis::status {

// The clocks table of --status: a header line and one line per clock
// (serial, model, address, state with reason, last success, last error),
// columns padded to their widest entry; local times.
std::string ClocksTable(const StatusSnapshot& snapshot);

}  // namespace pontalis::status
