#pragma once

namespace pontalis {

// Whether the program's standard output is a terminal (a person watches a
// foreground run), not a file, a pipe or nothing (a service).
// POSIX side: isatty. Windows side: a console handle (GetConsoleMode).
bool StdoutIsTerminal();

}  // namespace pontalis
