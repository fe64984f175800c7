#pragma once

#include <optional>
#include <string>

namespace pontalis {

// Replaces the file `path` with `content` in one step, so a reader sees the
// old or the new file, never a part of one. The new text goes first into a
// temporary file beside it, created exclusively (an existing file or link of
// that name fails the call, nothing is followed), flushed to disk, and then
// renamed over `path`; a symbolic link at `path` is replaced, never written
// through. Empty on success, else the system's reason.
std::optional<std::string> ReplaceWholeFile(const std::string& path, const std::string& content);

}  // namespace pontalis
