// Texts from the clock or the caller that become part of a file name.
#pragma once

#include <string>
#include <string_view>

namespace vexor::records {

// Keeps letters, digits, "-" and "_"; every other character (path
// separators, dots, blanks, control bytes) becomes "_", so the name cannot
// leave the directory it is meant for. An empty text stays empty.
inline std::string SafeNamePart(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '-' || c == '_';
    if (!keep) c = '_';
  }
  return out;
}

}  // namespace vexor::records
