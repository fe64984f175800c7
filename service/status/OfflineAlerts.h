#pragma once

#include <string>
#include <vector>

#include "base/LogSink.h"
#include "host/ServiceManager.h"
#include "status/StatusModel.h"

namespace pontalis::status {

// The alert texts, S the serial and IP the address as stored in the row,
// hh:mm the local start of the first failed cycle in the row.
std::string OfflineText(const ClockStatus& clock);
std::string BackOnlineText(const ClockStatus& clock);

// Tells the operator once when a clock went offline (an "Erro" line and the
// same text in the system's event log) and once when it answers again (an
// "Info" line).
void ReportTransitions(const std::vector<ClockTransition>& transitions, LogSink& log,
                       ServiceManager& manager, const std::string& event_source);

}  // namespace pontalis::status
