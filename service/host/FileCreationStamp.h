#pragma once

#include <ctime>
#include <string>

namespace pontalis {

// Sets the creation time the file system records for an existing file, where
// it can be set. NTFS hands a file created within seconds of the deletion of
// another under the same name that file's creation time ("tunnelling"); the
// service log, deleted and made again in one call, must start its age anew.
//
// POSIX side: nothing (birth times cannot be set; no file system tunnels).
// Windows side: SetFileTime on the creation time. Best effort.
void StampFileCreationTime(const std::string& path, std::time_t when);

}  // namespace pontalis
