#pragma once

#include <string>
#include <vector>

#include "status/AuditTrail.h"
#include "status/StatusSnapshot.h"

namespace pontalis::status {

// The people's page: one self-contained HTML document (no outside assets)
// that reloads itself every 10 s. Each clock is one row of the table with id
// "clocks", its class the state name ("ok", "error", "offline",
// "mismatch"); offline rows read "sem comunicação".
// A clock whose certificate changed has a button that shows both keys and,
// once confirmed, accepts the new one (POST /api/trust-clock). The operator
// actions follow, newest first, in the table with id "audit".
std::string RenderStatusPage(const StatusSnapshot& snapshot);
std::string RenderStatusPage(const StatusSnapshot& snapshot, const std::vector<AuditEntry>& audit);

// Text with &, <, >, " and ' escaped for HTML.
std::string HtmlEscape(const std::string& text);

}  // namespace pontalis::status
