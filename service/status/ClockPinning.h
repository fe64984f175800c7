#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "drivers/HttpClient.h"

namespace pontalis::status {

// An operator's look at, and acceptance of, the key an HTTPS clock presents
// now. The clock's address is its pin's in `pins_path`. Without `accept`,
// only reads: {"ok","serial","address","pinned","pinned_since","presented",
// "changed"}. With `accept`, the pin is replaced only when the clock still
// presents exactly that key (the one the operator was shown), and the report
// adds "accepted": true. "error" says why when "ok" is false.
nlohmann::ordered_json ClockKeyReport(const std::string& pins_path, const std::string& serial,
                                      HttpClient& http, int timeout_ms,
                                      const std::optional<std::string>& accept);

}  // namespace pontalis::status
