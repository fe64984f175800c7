#pragma once

#include <string>

namespace pontalis {

// The folder the service writes into: its log, lock, token, status, pins,
// history and audit files, the work directory and the device library's files.
// `setting` is DATA_DIRECTORY as read: empty means the executable's folder, a
// relative path is taken from the executable's folder. The result ends in the
// path separator.
std::string DataDirectory(const std::string& setting);

// Makes `directory` the process's working directory, creating it (and its
// parents) when it does not exist yet, so that what others write into the
// working directory (the device library's settings file and logs) lands in
// the data folder. Empty on success, else the reason, naming the directory.
std::string EnterDataDirectory(const std::string& directory);

}  // namespace pontalis
