#pragma once

#include <string>
#include <vector>

#include "base/LogSink.h"

namespace pontalis {

// Files that hold secrets (the connection string, the operator token) must be
// readable by the service's account and administrators only.

// Whether every account may read the file at `path`. False when it is
// missing or cannot be examined.
//
// POSIX side: a regular file whose mode grants read to others (mode & 004).
// Windows side: a file whose ACL lets Everyone, Users, Authenticated Users,
// Interactive, Anonymous or Guests read its data (as a file in a folder
// under Program Files inherits by default).
bool ReadableByOthers(const std::string& path);

// Logs one "Erro" line for each of `paths` that every account may read,
// naming the file and what to do. Missing files are skipped.
void WarnReadableSecrets(LogSink& log, const std::vector<std::string>& paths);

}  // namespace pontalis
