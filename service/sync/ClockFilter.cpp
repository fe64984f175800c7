/*
 * Parses the CLOCKS setting into a match-all flag, IPv4 network and mask pairs, and serials
 * stripped of leading zeros. It keeps one problem text for each entry that is neither a range nor
 * a serial. Matches tests the clock's address against every range first, then its serial against
 * every listed serial.
 */
#include "sync/ClockFilter.h"

#include <cctype>

namespace pontalis {
namespace {

std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Digits only, 1 to `max_digits` of them, as a number.
bool ParseNumber(const std::string& text, std::size_t max_digits, std::uint32_t* value) {
  // The digit limit also bounds the value: 3 digits are at most 999 and 2 at most 99, so n cannot
  // overflow.
  if (text.empty() || text.size() > max_digits) return false;
  std::uint32_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  *value = n;
  return true;
}

// A serial is letters and digits (some makers put letters in theirs).
bool LooksLikeSerial(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (const char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string WithoutLeadingZeros(const std::string& serial) {
  const std::size_t first = serial.find_first_not_of('0');
  // A serial of only zeros becomes "0", so "000" and "0" match each other.
  return first == std::string::npos ? "0" : serial.substr(first);
}

}  // namespace

bool ParseIpv4(const std::string& text, std::uint32_t* address) {
  std::uint32_t result = 0;
  std::size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = text.find('.', start);
    const bool last = part == 3;
    // A dot must follow each of the first three parts and must not follow the fourth. "1.2.3"
    // fails at its third part and "1.2.3.4.5" at its fourth.
    if (last != (dot == std::string::npos)) return false;
    const std::string piece = text.substr(start, last ? std::string::npos : dot - start);
    std::uint32_t value = 0;
    if (!ParseNumber(piece, 3, &value) || value > 255) return false;
    result = (result << 8) | value;
    start = dot + 1;
  }
  *address = result;
  return true;
}

ClockFilter::ClockFilter(const std::string& setting) {
  const std::string whole = Trim(setting);
  if (whole.empty() || whole == "*") {
    everything_ = true;
    return;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = whole.find(',', start);
    const std::string entry =
        Trim(whole.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // A "*" among other entries also matches everything, but the loop goes on so that malformed
    // entries are still reported.
    if (entry == "*") {
      everything_ = true;
    } else if (!entry.empty()) {
      const std::size_t slash = entry.find('/');
      std::uint32_t address = 0;
      std::uint32_t bits = 32;
      const bool is_range = ParseIpv4(entry.substr(0, slash), &address) &&
                            (slash == std::string::npos ||
                             (ParseNumber(entry.substr(slash + 1), 2, &bits) && bits <= 32));
      if (is_range) {
        const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
        ranges_.push_back(Range{address & mask, mask});
      } else if (slash == std::string::npos && entry.find('.') == std::string::npos &&
                 LooksLikeSerial(entry)) {
        serials_.push_back(WithoutLeadingZeros(entry));
      } else {
        problems_.push_back("CLOCKS: \"" + entry.substr(0, 80) +
                            "\" não é uma faixa IPv4 (CIDR) nem um número de série; ignorado");
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

bool ClockFilter::Matches(const std::string& endereco_ip, const std::string& numero_serie) const {
  if (everything_) return true;
  std::uint32_t address = 0;
  // An address that does not parse skips the ranges; only the serial can still match.
  if (ParseIpv4(Trim(endereco_ip), &address)) {
    for (const Range& range : ranges_) {
      if ((address & range.mask) == range.network) return true;
    }
  }
  const std::string serial = Trim(numero_serie);
  // Without this check an empty serial would reduce to "0" and match a listed serial "0".
  if (serial.empty()) return false;
  const std::string bare = WithoutLeadingZeros(serial);
  for (const std::string& wanted : serials_) {
    if (wanted == bare) return true;
  }
  return false;
}

}  // namespace pontalis
