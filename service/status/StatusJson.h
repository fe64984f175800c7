#pragma once

#include <nlohmann/json.hpp>

#include "status/StatusSnapshot.h"

namespace pontalis::status {

// The status as JSON, with stable member names in a fixed order (the README
// lists them); times are IsoUtc texts, absent values null.
nlohmann::ordered_json StatusToJson(const StatusSnapshot& snapshot);

// Reads what StatusToJson writes. Members that are missing or of the wrong
// kind keep their defaults; throws std::runtime_error only when `json` is not
// an object.
StatusSnapshot StatusFromJson(const nlohmann::ordered_json& json);

}  // namespace pontalis::status
