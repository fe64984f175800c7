#pragma once

#include <string>

namespace pontalis {

// Turns UTF-8 text into 7-bit US-ASCII: accented Latin letters fall back to
// their plain letter (á -> a, Ç -> C, ñ -> n), ordinal indicators to a / o,
// every other character outside ASCII and every malformed byte become "?".
std::string AsciiFallback(const std::string& utf8);

}  // namespace pontalis
