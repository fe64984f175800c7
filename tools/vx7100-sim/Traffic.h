// What a simulated clock received and sent, for tests to assert on.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Protocol.h"

namespace vxsim {

enum class Direction { kReceived, kSent };

struct TrafficEntry {
  Direction direction = Direction::kReceived;
  // Header fields; all zero for a received datagram shorter than a header.
  Header header;
  std::vector<uint8_t> bytes;  // the whole datagram
  uint16_t peer_port = 0;
  // Received: why the datagram was dropped or refused, or which fault was
  // applied; empty for a request carried out normally. Sent: empty.
  std::string note;

  std::span<const uint8_t> Payload() const {
    if (bytes.size() <= kHeaderSize) return {};
    return std::span<const uint8_t>(bytes).subspan(kHeaderSize);
  }
};

}  // namespace vxsim
