#pragma once

#include <string>

#include "status/StatusSnapshot.h"

namespace pontalis::status {

// The status in the Prometheus text exposition format (version 0.0.4).
std::string RenderMetrics(const StatusSnapshot& snapshot);

}  // namespace pontalis::status
