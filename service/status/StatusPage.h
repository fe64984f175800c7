#pragma once

#include <string>

#include "status/StatusSnapshot.h"

namespace pontalis::status {

// The people's page: one self-contained HTML document (no outside assets)
// that reloads itself every 10 s. Each clock is one row of the table with id
// "clocks", its class the state name ("ok", "error", "offline",
// "mismatch"); offline rows read "sem comunicação".
std::string RenderStatusPage(const StatusSnapshot& snapshot);

// Text with &, <, >, " and ' escaped for HTML.
std::string HtmlEscape(const std::string& text);

}  // namespace pontalis::status
