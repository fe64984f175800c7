// Dotted IPv4 text read digit by digit: the same on every platform, and never through the
// host resolver, whose inet_aton rules read "010" as octal.
#include "transport/UdpSocket.h"

namespace vexor {

bool ResolveIpv4(const char* host, std::uint32_t* address) {
  if (host == nullptr || address == nullptr) return false;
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

}  // namespace vexor
