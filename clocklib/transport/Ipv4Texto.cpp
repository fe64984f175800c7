// Dotted IPv4 text read digit by digit: the same on every platform, and never through the
// host resolver, whose inet_aton rules read "010" as octal. Any other text that is a host
// name goes to the resolver.
#include <cstring>

#include "transport/UdpSocket.h"

namespace vexor {
namespace {

constexpr std::size_t kMaxHostName = 253;

bool ParseDottedIpv4(const char* host, std::uint32_t* address) {
  std::uint8_t bytes[4] = {};
  const char* p = host;
  for (int piece = 0; piece < 4; ++piece) {
    if (piece > 0) {
      if (*p != '.') return false;
      ++p;
    }
    unsigned value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (++digits > 3) return false;
      value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (digits == 0 || value > 255) return false;
    bytes[piece] = static_cast<std::uint8_t>(value);
  }
  if (*p != '\0') return false;
  // Network byte order: the first piece is the first byte in memory.
  *address = 0;
  auto* out = reinterpret_cast<unsigned char*>(address);
  for (int i = 0; i < 4; ++i) out[i] = bytes[i];
  return true;
}

// A label the resolver would read as a number: digits, or "0x" and hex digits.
bool NumericLabel(const char* label, std::size_t length) {
  std::size_t i = 0;
  bool hex = false;
  if (length > 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    hex = true;
    i = 2;
  }
  for (; i < length; ++i) {
    const char c = label[i];
    const bool digit = c >= '0' && c <= '9';
    const bool hex_letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hex_letter)) return false;
  }
  return true;
}

}  // namespace

bool IsHostNameText(const char* host) {
  if (host == nullptr) return false;
  const std::size_t length = strnlen(host, kMaxHostName + 1);
  if (length == 0 || length > kMaxHostName) return false;
  bool letter = false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = host[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    letter |= alpha || c == '-';
    if (!alpha && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  if (!letter || host[0] == '.' || host[0] == '-') return false;
  // Every label a number (as in "0x7f.0.0.1"): one of the resolver's notations for an
  // address, not a name.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= length; ++i) {
    if (i < length && host[i] != '.') continue;
    if (!NumericLabel(host + start, i - start)) return true;
    start = i + 1;
  }
  return false;
}

bool ResolveIpv4(const char* host, std::uint32_t* address) {
  if (host == nullptr || address == nullptr) return false;
  if (ParseDottedIpv4(host, address)) return true;
  return IsHostNameText(host) && ResolveHostName(host, address);
}

}  // namespace vexor
