#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace pontalis {

// The creation ("birth") time of a file as the file system records it, in
// seconds since the epoch (UTC). Empty when the file is missing or when the
// file system keeps no birth time for it.
//
// POSIX side: statx() with STATX_BTIME; empty when the returned mask lacks it.
// Windows side: the creation time of GetFileAttributesEx (always present).
std::optional<std::time_t> FileBirthTime(const std::string& path);

}  // namespace pontalis
