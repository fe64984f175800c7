#pragma once

#include <string>

namespace pontalis {

// The program's texts are UTF-8; the files it writes for people and for the
// punch import (the service log, AFD files) are in the system's ANSI code
// page. Converts one text for such a file. A text that is not valid UTF-8 is
// taken to be in that code page already and comes back unchanged, as does
// every text on systems whose files are UTF-8 (POSIX).
std::string ToAnsiCodePage(const std::string& utf8);

}  // namespace pontalis
