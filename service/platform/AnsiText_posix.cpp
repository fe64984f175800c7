/*
 * Returns every text unchanged, since POSIX files keep UTF-8.
 */
#include "platform/AnsiText.h"

namespace pontalis {

std::string ToAnsiCodePage(const std::string& utf8) { return utf8; }

}  // namespace pontalis
