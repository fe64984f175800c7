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

// Records `t` (seconds since the epoch, UTC) as the file's creation time where
// the file system lets a program set it and keeps it; false where it does
// not or on failure. Windows hands the creation time of a file deleted moments ago to a
// new file of the same name (file system tunnelling), so a log started afresh
// would otherwise look as old as the one it replaced.
//
// POSIX side: birth times cannot be set (nor are they carried over): false.
// Windows side: SetFileTime on the creation time.
bool SetFileBirthTime(const std::string& path, std::time_t t);

}  // namespace pontalis
