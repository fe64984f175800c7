/*
 * Reports whether the stderr descriptor is a terminal, using the C runtime's _isatty.
 */
#include <io.h>

#include <cstdio>

#include "Terminal.h"

namespace vx7100tool {

bool StderrIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

}  // namespace vx7100tool
