/*
 * Cleans the setting, or the host name, into a printable name of at most 63 bytes, with "Pontalis"
 * when nothing is left.
 */
#include "base/InstanceName.h"

namespace pontalis {

std::string InstanceName(const std::string& setting) {
  std::string name;
  for (const char c : setting.empty() ? HostName() : setting) {
    // Drops bytes below 0x20 and 0x7F; bytes from 0x80 up pass, so UTF-8 text survives.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
  }
  const std::size_t first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.size() > 63) {
    name.resize(63);
    // Never end inside a UTF-8 sequence.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) {
      name.pop_back();
    }
    // Also drops the lead byte left after the continuation bytes, so any multi-byte character that
    // touches the cut is removed whole.
    if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80) != 0) name.pop_back();
  }
  return name.empty() ? "Pontalis" : name;
}

}  // namespace pontalis
