/*
 * Reports whether standard error is attached to a terminal, using POSIX isatty.
 */
#include <unistd.h>

#include "Terminal.h"

namespace vx7100tool {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace vx7100tool
