#pragma once

#include <nlohmann/json.hpp>

namespace pontalis {

// JSON values of the service keep object members in the order they were
// written or received.
using Json = nlohmann::ordered_json;

// Compact text of a value; invalid UTF-8 inside strings is replaced rather
// than raising, since answers come from devices.
inline std::string JsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pontalis
