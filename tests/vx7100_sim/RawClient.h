// A bare client of the clock protocol for the simulator's tests: builds its
// own headers and checksums, so the simulator is checked against an
// independent reading of the wire format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UdpSocket.h"

namespace vxsim_test {

struct Packet {
  uint16_t code = 0;
  uint16_t checksum = 0;
  uint16_t session_id = 0;
  uint16_t reply_id = 0;
  std::vector<uint8_t> payload;
  size_t size = 0;  // bytes of the datagram as received
};

uint16_t WireChecksum(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes(const std::string& text);
uint32_t Le32(const std::vector<uint8_t>& p, size_t at);
uint16_t Le16(const std::vector<uint8_t>& p, size_t at);
void PutLe16(std::vector<uint8_t>& p, size_t at, uint16_t v);
void PutLe32(std::vector<uint8_t>& p, size_t at, uint32_t v);

class RawClient {
 public:
  explicit RawClient(uint16_t port, const std::string& address = "127.0.0.1");

  // Sends a request in the current session, with the next reply id.
  void Send(uint16_t code, const std::vector<uint8_t>& payload = {});
  // Sends exactly these bytes.
  void SendRaw(const std::vector<uint8_t>& datagram);
  // Builds a request datagram with a correct checksum.
  static std::vector<uint8_t> Build(uint16_t code, uint16_t session_id, uint16_t reply_id,
                                    const std::vector<uint8_t>& payload);
  // Waits at most timeout_ms for one datagram.
  std::optional<Packet> Receive(int timeout_ms = 1000);
  // Send, then receive one reply.
  std::optional<Packet> Exchange(uint16_t code, const std::vector<uint8_t>& payload = {},
                                 int timeout_ms = 1000);

  // CMD_CONECTAR; takes the session id of the reply. Returns the reply code
  // (0 for silence).
  uint16_t Connect(int timeout_ms = 1000);
  // Connect and, when asked, authenticate with the key.
  bool Open(uint32_t key = 0, int timeout_ms = 1000);
  bool Close();

  // One batch: CMD_PREPARAR_LOTE then CMD_LER_LOTE; returns the byte
  // stream reassembled from the replies and sets the codes seen.
  struct Batch {
    bool ok = false;
    uint32_t announced = 0;
    bool packet_mode = false;
    std::vector<uint8_t> stream;
    std::vector<uint16_t> codes;
  };
  Batch ReadBatch(uint16_t table, uint32_t nsr, int timeout_ms = 1000);

  uint16_t session_id = 0;
  uint16_t reply_counter = 0;

 private:
  vxsim::UdpSocket socket_;
  vxsim::Endpoint clock_;
};

// Authentication bytes a client sends for a key, session and tick byte.
std::vector<uint8_t> AuthBytes(uint32_t key, uint16_t session_id, uint8_t tick);

}  // namespace vxsim_test
