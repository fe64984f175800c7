// A scripted hostile clock: hooks that rewrite what the simulated clock reads
// and sends, to show a client the behaviour of bad firmware or a damaged
// network. Each hook runs on the serving thread under the simulator's lock,
// so it must not call back into the simulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Protocol.h"

namespace vxsim {

using Datagram = std::vector<uint8_t>;

struct Script {
  // Rewrites a request (checksum already checked) before the clock reads it.
  std::function<void(Datagram& request)> on_request;
  // Rewrites, reorders, drops, repeats or adds to the replies of one request
  // before they are sent; an empty list sends nothing.
  std::function<void(const Header& request, std::vector<Datagram>& replies)> on_replies;
};

// Ready-made hostile behaviours. Each returns a script; Combine runs several
// in order.
namespace hostile {

// The reply to the n-th request of `command` (1-based; 0: every one) is cut
// to `length` bytes. `reply_index` picks which datagram of a burst (0: the
// first reply, 1: the first packet after it, ...).
Script CutReply(uint16_t command, size_t length, size_t reply_index = 0, uint32_t occurrence = 0);
// Before each reply, `count` datagrams of random length (0 to 1500) and
// bytes, made from `seed`. None of them carries the ReplyID of the request it
// precedes, so none can pass for its reply.
Script Junk(size_t count, uint32_t seed);
// The RESP_DADOS packets of each batch burst, counted from 0, rearranged.
Script DuplicatePacket(size_t index);
Script DropPacket(size_t index);
Script SwapPackets(size_t first, size_t second);
// Every batch request is served from NSR 0 on, whatever NSR it asked for.
Script IgnoreRequestedNsr();
// The reply to `command` becomes one datagram of `size` bytes (at most
// 65,507, the largest IPv4 UDP payload) that begins with the reply's header.
Script OversizeReply(uint16_t command, size_t size);
Script Combine(std::vector<Script> scripts);

// One behaviour from its text, as the shell tool's --hostile takes it:
//   junk:COUNT[:SEED]       cut:COMMAND:LENGTH[:REPLY_INDEX]   oversize:COMMAND[:SIZE]
//   duplicate:PACKET        drop:PACKET                        swap:PACKET:PACKET
//   repeat-batch            (every batch served from NSR 0)
// Nothing for a text it does not know.
std::optional<Script> Parse(const std::string& text);

}  // namespace hostile
}  // namespace vxsim
