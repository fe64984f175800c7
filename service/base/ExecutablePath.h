#pragma once

#include <string>

namespace pontalis {

// Directory of the running executable, ending in the path separator. The
// settings file, the connection library and the device library live there.
std::string ExecutableDirectory();

// Full path of the running executable; empty when it cannot be found.
std::string ExecutableFile();

// The working directory the program was started in, as it was before it
// entered its data folder; what an operator's relative path means.
std::string StartingDirectory();

}  // namespace pontalis
