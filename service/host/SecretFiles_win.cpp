#include "host/SecretFiles.h"

namespace pontalis {

// The program's folder under Program Files, and the data folder, carry the
// ACLs that decide who reads what; a file's mode bits say nothing there.
bool ReadableByOthers(const std::string& /*path*/) { return false; }

}  // namespace pontalis
