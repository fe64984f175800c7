/*
 * Reports whether standard output is a terminal, using isatty.
 */
#include <unistd.h>

#include "host/Terminal.h"

namespace pontalis {

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace pontalis
