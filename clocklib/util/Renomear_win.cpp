/*
 * Renames through MoveFileExA, which refuses an existing destination.
 */
#include <windows.h>

#include "util/Renomear.h"

namespace vexor {

Renomeado RenomearSemSubstituir(const char* de, const char* para) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing target; MOVEFILE_WRITE_THROUGH
  // returns only once the move is flushed to disk.
  if (::MoveFileExA(de, para, MOVEFILE_WRITE_THROUGH)) return Renomeado::kFeito;
  // Both error codes are accepted as meaning the destination already exists.
  const DWORD erro = ::GetLastError();
  return erro == ERROR_ALREADY_EXISTS || erro == ERROR_FILE_EXISTS ? Renomeado::kDestinoExiste
                                                                   : Renomeado::kFalhou;
}

}  // namespace vexor
