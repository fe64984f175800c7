#pragma once

#include <string>

#include "base/LogSink.h"

namespace pontalis {

// Empties `diretorio` (a path without a trailing separator): every entry that
// is not a directory is deleted, hidden ones included; subdirectories and
// their contents stay. A file that cannot be deleted is skipped silently. A
// missing directory is left alone without a message; any other listing
// failure is logged as kind "Erro" with the permissions hint followed
// directly by the reason.
void ZeraDiretorio(const std::string& diretorio, LogSink& log);

}  // namespace pontalis
