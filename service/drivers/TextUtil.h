#pragma once

#include <string>

namespace pontalis {

// A decimal integer text with an optional sign, nothing else (no blanks);
// throws std::runtime_error naming the text otherwise or when it does not
// fit an int.
int ParaInteiro(const std::string& text);

// The characters "0" to "9" of the text, in order.
std::string SomenteDigitos(const std::string& text);

// The text without leading and trailing blanks and control characters.
std::string SemBrancos(const std::string& text);

}  // namespace pontalis
