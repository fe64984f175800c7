#include "drivers/AnsiText.h"

#include "platform/TextEncoding.h"

namespace pontalis {

std::string ParaAnsi(const std::string& utf8) { return Utf8ToAnsi(utf8); }

}  // namespace pontalis
