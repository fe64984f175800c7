// Faults a simulated clock can be told to show, to drive a client's error
// paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vxsim {

inline constexpr uint16_t kAnyCommand = 0;

enum class FaultAction {
  kSilent,      // the request is ignored: not carried out, not answered
  kLoseReply,   // the request is carried out but its reply is not sent
  kRefuse,      // answered with RESP_ERRO, not carried out
  kShortReply,  // answered with a datagram shorter than a header, not carried out
  // Carried out, but a batch burst stops after data_packets RESP_DADOS
  // packets: the rest of the data and the closing RESP_OK never come.
  kSilentMidBatch,
  // Answered with reply_code and reply_payload exactly as given, not carried
  // out: replies a real clock would not send (an option text without '=', a
  // record shorter than its layout, ...).
  kCustomReply,
};

struct FaultRule {
  FaultAction action = FaultAction::kSilent;
  uint16_t command = kAnyCommand;  // the request code the rule applies to, or any
  // 0: every matching request; n: only the n-th matching request received
  // after the rule was added.
  uint32_t occurrence = 0;
  size_t short_length = 7;  // bytes of a kShortReply datagram (0 to 7)
  size_t data_packets = 0;  // kSilentMidBatch: RESP_DADOS packets sent before the silence
  // kCustomReply: the reply's code and payload, and the value of its session
  // id field (the request's session id when not given).
  uint16_t reply_code = 2000;
  std::vector<uint8_t> reply_payload{};
  std::optional<uint16_t> reply_session_field{};
};

}  // namespace vxsim
