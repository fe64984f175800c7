#pragma once

#include <string>

namespace pontalis {

// Directory of the running executable, ending in the path separator. The
// service log, the work directory and the connection library live there.
std::string ExecutableDirectory();

// Full path of the running executable; empty when it cannot be found.
std::string ExecutableFile();

// Makes the executable's directory the process's working directory, so that
// what others write into the working directory (the device library's
// settings file and logs) lands beside the program. Empty on success, else
// the reason, naming the directory.
std::string EnterExecutableDirectory();

// The working directory the program was started in, as it was before
// EnterExecutableDirectory; what an operator's relative path means.
std::string StartingDirectory();

}  // namespace pontalis
