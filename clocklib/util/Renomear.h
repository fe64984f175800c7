#ifndef VEXOR_UTIL_RENOMEAR_H
#define VEXOR_UTIL_RENOMEAR_H

namespace vexor {

enum class Renomeado { kFeito, kDestinoExiste, kFalhou };

// Gives the file `de` the name `para` in one step, never replacing a file already under that
// name (kDestinoExiste then, and `de` stays). POSIX: link() then unlink() of the old name;
// Windows: MoveFileEx without MOVEFILE_REPLACE_EXISTING.
Renomeado RenomearSemSubstituir(const char* de, const char* para);

}  // namespace vexor

#endif
