#pragma once

#include <string>

namespace pontalis {

// Service texts are UTF-8; the device library takes 8-bit texts in the
// system's ANSI code page. Identity on POSIX, where the code page is UTF-8.
std::string ParaAnsi(const std::string& utf8);

}  // namespace pontalis
