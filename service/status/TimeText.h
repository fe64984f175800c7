#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace pontalis::status {

using TimePoint = std::chrono::system_clock::time_point;

// "YYYY-MM-DDThh:mm:ssZ" (UTC, whole seconds): the time form of the status
// file and of the endpoint's JSON.
std::string IsoUtc(TimePoint t);
// Reads what IsoUtc writes; none for anything else.
std::optional<TimePoint> ParseIsoUtc(const std::string& text);

// Local time for people: "dd/mm/aaaa hh:mm:ss" and "hh:mm".
std::string LocalDateTime(TimePoint t);
std::string LocalHourMinute(TimePoint t);

}  // namespace pontalis::status
