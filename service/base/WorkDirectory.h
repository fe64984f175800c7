#pragma once

#include <string>

#include "base/LogSink.h"

namespace pontalis {

// Whether `name` is one an export leaves in the work directory: the device
// library's "REGn_<serial>_<ddmmyyyy>_<hhmmss>.txt" (n from 2 to 5, the
// serial in letters, digits, "-" and "_"), that file while it is staged
// ("<name>.<16 hex digits>.tmp"), or the drivers' "yyyy_mm_dd_hh_ss.txt".
bool IsExportFileName(const std::string& name);

// Empties `diretorio` (a path without a trailing separator) of what exports
// left: every regular file whose name IsExportFileName is deleted. Nothing
// else is: not other files, not links (nor what they point at), not
// subdirectories. `diretorio` itself may be a link (the work directory kept
// on another disk); a link inside it is never followed. A file that cannot
// be deleted is skipped silently. A missing directory is left alone without
// a message; any other listing failure is logged as kind "Erro" with the
// permissions hint followed directly by the reason.
void ZeraDiretorio(const std::string& diretorio, LogSink& log);

}  // namespace pontalis
