/*
 * Renames by making a new hard link, then removing the old name.
 */
#include <unistd.h>

#include <cerrno>

#include "util/Renomear.h"

namespace vexor {

Renomeado RenomearSemSubstituir(const char* de, const char* para) {
  // link fails with EEXIST when para already exists, so an existing file is never replaced.
  if (::link(de, para) != 0)
    return errno == EEXIST ? Renomeado::kDestinoExiste : Renomeado::kFalhou;
  ::unlink(de);
  return Renomeado::kFeito;
}

}  // namespace vexor
