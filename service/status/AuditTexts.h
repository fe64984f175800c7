#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pontalis::status {

// What the audit trail says of an operator action, from the action's report.
// An import: file, size, SHA-256, serial, stored and skipped counts.
std::string ImportAuditText(const nlohmann::ordered_json& report);
// A time setting: one text per clock set, with its time before and after.
std::vector<std::string> TimeSetAuditTexts(const nlohmann::ordered_json& report);
// An accepted clock key (see ClockKeyReport): both keys.
std::string PinAcceptedText(const nlohmann::ordered_json& report);

}  // namespace pontalis::status
