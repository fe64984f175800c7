#pragma once

#include <optional>
#include <string>

namespace pontalis::status {

// Moves `from` over `to` in one step, so a reader sees either the old or the
// new file, never a part of one. Both lie in the same folder. Empty on
// success, else the system's reason.
// The new file is flushed to disk first. POSIX side: fsync(2), rename(2).
// Windows side: FlushFileBuffers, MoveFileExW with MOVEFILE_REPLACE_EXISTING
// | MOVEFILE_WRITE_THROUGH.
std::optional<std::string> MoveFileOver(const std::string& from, const std::string& to);

}  // namespace pontalis::status
