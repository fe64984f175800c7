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
std::string CertificateChangedText(const ClockStatus& clock);

// Tells the operator once when a clock went offline (an "Erro" line and the
// same text in the system's event log), once when it answers again (an
// "Info" line), and once in the event log when an HTTPS clock starts to show
// another key (its "Erro" line comes from the key check).
void ReportTransitions(const std::vector<ClockTransition>& transitions, LogSink& log,
                       ServiceManager& manager, const std::string& event_source);

}  // namespace pontalis::status
