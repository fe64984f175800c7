/*
 * Splits a recipient list at commas and semicolons, drops CR and LF anywhere, trims spaces and
 * tabs, and skips pieces left empty: " a@x;; b@y " gives a@x and b@y.
 */
#include "alerts/AlertChannel.h"

namespace pontalis::alerts {

std::vector<std::string> SplitAddresses(const std::string& list) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    const size_t first = current.find_first_not_of(" \t");
    const size_t last = current.find_last_not_of(" \t");
    if (first != std::string::npos) out.push_back(current.substr(first, last - first + 1));
    current.clear();
  };
  for (char c : list) {
    if (c == ',' || c == ';') {
      flush();
    } else if (c != '\r' && c != '\n') {
      current += c;
    }
  }
  flush();
  return out;
}

}  // namespace pontalis::alerts
