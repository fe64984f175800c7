/*
 * Identity conversion that returns the UTF-8 text unchanged, byte for byte.
 */
#include "drivers/AnsiText.h"

namespace pontalis {

std::string ParaAnsi(const std::string& utf8) { return utf8; }

}  // namespace pontalis
