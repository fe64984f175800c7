#pragma once

#include <optional>
#include <string>

#include "status/StatusSnapshot.h"

namespace pontalis::status {

// The status file beside the executable.
inline constexpr const char* kStatusFileName = "Pontalis.status.json";

// Writes the snapshot as JSON to "<path>.tmp" and moves it over `path`, so
// the file is always whole. Empty on success, else why it failed (the old
// file then stays as it was).
std::optional<std::string> WriteStatusFile(const std::string& path, const StatusSnapshot& snapshot);

// Reads a status file; none when it is missing or not a status. `problem`
// gets the reason for a file that exists but cannot be read.
std::optional<StatusSnapshot> ReadStatusFile(const std::string& path,
                                             std::string* problem = nullptr);

}  // namespace pontalis::status
