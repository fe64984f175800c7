#pragma once

#include <string>

namespace pontalis {

// The folder the service writes into: its log, lock, token, status, pins,
// history and audit files, the work directory and the device library's files.
// `setting` is DATA_DIRECTORY as read: empty means the executable's folder, a
// relative path is taken from the executable's folder. The result ends in the
// path separator.
std::string DataDirectory(const std::string& setting);

}  // namespace pontalis
