/*
 * Standard output counts as a terminal only when it is a console handle.
 */
#include <windows.h>

#include "host/Terminal.h"

namespace pontalis {

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace pontalis
