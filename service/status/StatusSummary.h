#pragma once

#include <string>

#include "status/StatusSnapshot.h"

namespace pontalis::status {

// The one-line summary for the service manager's status text, e.g.
// "12 relógios, 1 sem comunicação, 340 marcações na última coleta".
std::string StatusSummary(const StatusSnapshot& snapshot);

}  // namespace pontalis::status
