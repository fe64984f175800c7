/*
 * Converts UTF-8 service text by forwarding to the platform's ToAnsiCodePage.
 */
#include "drivers/AnsiText.h"

#include "platform/AnsiText.h"

namespace pontalis {

std::string ParaAnsi(const std::string& utf8) { return ToAnsiCodePage(utf8); }

}  // namespace pontalis
