// The clock's side of the protocol: checks one request, carries it out on the
// clock state and builds the reply datagrams. No sockets, no locking.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ClockState.h"
#include "Config.h"
#include "Protocol.h"

namespace vxsim {

// Size of one data buffer of a batch.
inline constexpr size_t kBatchBufferSize = 1024;

struct Outcome {
  std::vector<std::vector<uint8_t>> datagrams;  // replies, in sending order
  // Why the request was dropped or refused; empty when it was carried out.
  std::string rejection;
  bool valid_header = false;  // the datagram had a full header and a good checksum
  Header request;             // the request's header when valid_header
  // Set after an accepted "IPAddress=" option: the clock's new address.
  std::optional<std::string> new_address;
};

// One session the clock served: from its CMD_CONECTAR to its
// CMD_DESCONECTAR (or to its drop, when the table was full), in
// microseconds since the Unix epoch by the system clock.
struct SessionSpan {
  uint16_t id = 0;
  int64_t start_us = 0;
  int64_t end_us = 0;  // 0 while the session is open
};

class ClockProtocol {
 public:
  ClockProtocol(const Config& config, ClockState& state);

  // Checks the datagram's size, checksum and header; a malformed datagram is
  // dropped (no reply, rejection set).
  Outcome Check(std::span<const uint8_t> datagram) const;
  // Carries out a request that passed Check and fills its replies.
  void Execute(std::span<const uint8_t> datagram, Outcome& outcome);

  // Builds the one reply a request gets (session id of the request).
  static std::vector<uint8_t> Reply(const Header& request, uint16_t code,
                                    std::span<const uint8_t> payload = {});

  // Added to the total size announced for a batch (a fault: sizes that do
  // not add up).
  void SetBatchSizeDelta(int32_t delta) { batch_size_delta_ = delta; }
  size_t SessionCount() const { return sessions_.size(); }
  // The sessions served, oldest first (at most kSpansKept).
  const std::vector<SessionSpan>& Spans() const { return spans_; }
  // Employee records written (CMD_GRAVAR_USUARIO accepted), each one a
  // registration on a real clock.
  uint64_t Registrations() const { return registrations_; }
  static constexpr size_t kSpansKept = 100000;

 private:
  struct Session {
    bool authenticated = false;
    uint64_t last_use = 0;
    std::vector<uint8_t> batch;  // the stream prepared by CMD_PREPARAR_LOTE
    bool batch_ready = false;
  };

  using Payload = std::span<const uint8_t>;

  void Connect(const Header& h, Outcome& out);
  void Authenticate(const Header& h, Session& s, Payload p, Outcome& out);
  void Dispatch(const Header& h, Session& s, Payload p, Outcome& out);
  void ReadOption(const Header& h, Payload p, Outcome& out);
  void WriteOption(const Header& h, Payload p, Outcome& out);
  void WriteUser(const Header& h, Payload p, Outcome& out);
  void WriteTemplate(const Header& h, Payload p, Outcome& out);
  void ReadTemplate(const Header& h, Payload p, Outcome& out);
  void PinByPis(const Header& h, Payload p, Outcome& out);
  void PrepareBatch(const Header& h, Session& s, Payload p, Outcome& out);
  void ReadBatch(const Header& h, Session& s, Payload p, Outcome& out);
  static void Refuse(const Header& h, Outcome& out, std::string why);

  const Config& config_;
  ClockState& state_;
  void EndSpan(uint16_t id);

  std::map<uint16_t, Session> sessions_;
  std::vector<SessionSpan> spans_;
  uint64_t registrations_ = 0;
  uint16_t next_session_id_;
  uint64_t use_counter_ = 0;
  int32_t batch_size_delta_ = 0;
};

// True for a dotted IPv4 text of four numbers 0 to 255.
bool LooksLikeIpv4(const std::string& text);

}  // namespace vxsim
