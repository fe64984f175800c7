/*
 * Builds hostile Script values. Each factory returns a Script whose on_request or on_replies
 * lambda captures its parameters by value and rewrites one request, or the reply list of one
 * request. Counters and random generators are held through shared_ptr, so every copy of a Script
 * shares one state across calls. Hooks that rearrange batch data first find the RESP_DADOS packets
 * with DataPackets, so their indexes count data packets only. Parse splits a colon-separated text
 * into a kind and decimal numbers and maps it to one factory.
 */
#include "Script.h"

#include <algorithm>
#include <memory>
#include <random>

namespace vxsim::hostile {
namespace {

// Offset of the NSR in the 15-byte batch request payload.
constexpr size_t kBatchRequestNsr = 11;
// 65535 minus the 8-byte UDP header and the 20-byte IPv4 header.
constexpr size_t kLargestUdpPayload = 65507;

// Indexes, within `replies`, of the RESP_DADOS packets.
std::vector<size_t> DataPackets(const std::vector<Datagram>& replies) {
  std::vector<size_t> at;
  for (size_t i = 0; i < replies.size(); ++i) {
    // Checks the size before ParseHeader, which reads 8 bytes, so short or cut datagrams are
    // skipped.
    if (replies[i].size() >= kHeaderSize && ParseHeader(replies[i]).command == RESP_DADOS) {
      at.push_back(i);
    }
  }
  return at;
}

}  // namespace

Script CutReply(uint16_t command, size_t length, size_t reply_index, uint32_t occurrence) {
  // The count is shared by every copy of the returned script and includes every matching request,
  // not only the one that gets cut.
  auto seen = std::make_shared<uint32_t>(0);
  Script s;
  s.on_replies = [=](const Header& request, std::vector<Datagram>& replies) {
    if (request.command != command) return;
    ++*seen;
    // With occurrence 2, the first matching request sets seen to 1 and passes, the second is cut,
    // and any later ones pass.
    if (occurrence != 0 && *seen != occurrence) return;
    if (reply_index < replies.size()) {
      auto& d = replies[reply_index];
      // Only shortens: a reply already no longer than length is left as it is.
      d.resize(std::min(d.size(), length));
    }
  };
  return s;
}

Script Junk(size_t count, uint32_t seed) {
  // The generator is shared and never reseeded, so each call continues the same sequence started
  // from seed.
  auto random = std::make_shared<std::mt19937>(seed);
  Script s;
  s.on_replies = [=](const Header& request, std::vector<Datagram>& replies) {
    // A request that gets no reply gets no junk either.
    if (replies.empty()) return;
    std::vector<Datagram> junk;
    std::uniform_int_distribution<size_t> length(0, 1500);
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t i = 0; i < count; ++i) {
      Datagram d(length(*random));
      for (auto& b : d) b = static_cast<uint8_t>(byte(*random));
      // A random reply id that equals the request's is raised by one; this can only happen when
      // the junk datagram is at least a header long.
      if (d.size() >= kHeaderSize && GetU16(&d[6]) == request.reply_id) {
        PutU16(&d[6], static_cast<uint16_t>(request.reply_id + 1));
      }
      junk.push_back(std::move(d));
    }
    // The junk goes ahead of the real replies.
    replies.insert(replies.begin(), junk.begin(), junk.end());
  };
  return s;
}

Script DuplicatePacket(size_t index) {
  Script s;
  s.on_replies = [=](const Header&, std::vector<Datagram>& replies) {
    const auto at = DataPackets(replies);
    if (index < at.size()) {
      // Inserts a copy just before the original, so the two copies arrive back to back.
      replies.insert(replies.begin() + static_cast<std::ptrdiff_t>(at[index]), replies[at[index]]);
    }
  };
  return s;
}

Script DropPacket(size_t index) {
  Script s;
  s.on_replies = [=](const Header&, std::vector<Datagram>& replies) {
    const auto at = DataPackets(replies);
    if (index < at.size()) replies.erase(replies.begin() + static_cast<std::ptrdiff_t>(at[index]));
  };
  return s;
}

Script SwapPackets(size_t first, size_t second) {
  Script s;
  s.on_replies = [=](const Header&, std::vector<Datagram>& replies) {
    const auto at = DataPackets(replies);
    // Swaps only when both indexes exist; equal indexes leave the list unchanged.
    if (first < at.size() && second < at.size()) std::swap(replies[at[first]], replies[at[second]]);
  };
  return s;
}

Script IgnoreRequestedNsr() {
  Script s;
  s.on_request = [](Datagram& request) {
    // Acts only on requests that are exactly a header plus the 15-byte batch request.
    if (request.size() != kHeaderSize + kBatchRequestNsr + 4) return;
    if (ParseHeader(request).command != CMD_PREPARAR_LOTE) return;
    // The checksum is not rewritten because the hook runs after the request's checksum has been
    // checked.
    PutU32(&request[kHeaderSize + kBatchRequestNsr], 0);
  };
  return s;
}

Script OversizeReply(uint16_t command, size_t size) {
  Script s;
  s.on_replies = [=](const Header& request, std::vector<Datagram>& replies) {
    if (request.command != command || replies.empty()) return;
    // Keeps only the first reply, so the header it begins with stays in place.
    replies.resize(1);
    // The size is clamped to 8 through 65507: a size of 3 gives 8, which leaves only the header.
    // Added bytes are set to 0x41, and a longer reply is cut.
    replies[0].resize(std::min(std::max(size, kHeaderSize), kLargestUdpPayload), 0x41);
  };
  return s;
}

Script Combine(std::vector<Script> scripts) {
  // Shared so that copies of the combined script run the same member scripts, with their state.
  auto all = std::make_shared<std::vector<Script>>(std::move(scripts));
  Script s;
  s.on_request = [all](Datagram& request) {
    // Runs the scripts in the given order, so each one sees the rewrites made by those before it.
    for (auto& one : *all) {
      if (one.on_request) one.on_request(request);
    }
  };
  s.on_replies = [all](const Header& request, std::vector<Datagram>& replies) {
    for (auto& one : *all) {
      if (one.on_replies) one.on_replies(request, replies);
    }
  };
  return s;
}

std::optional<Script> Parse(const std::string& text) {
  std::vector<std::string> parts;
  // Splits at each colon: "cut:201:5" gives "cut", "201", "5". A trailing colon leaves an empty
  // part, which the number check rejects.
  for (size_t at = 0;;) {
    const size_t colon = text.find(':', at);
    parts.push_back(text.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  std::vector<uint32_t> numbers;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    // At most 9 digits, so the value from stoul stays below 2^32.
    if (p.empty() || p.size() > 9 ||
        !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    numbers.push_back(static_cast<uint32_t>(std::stoul(p)));
  }
  const std::string& kind = parts[0];
  const size_t n = numbers.size();
  // Command numbers are truncated to 16 bits.
  auto code = [&](size_t i) { return static_cast<uint16_t>(numbers[i]); };
  // The seed defaults to 1.
  if (kind == "junk" && (n == 1 || n == 2)) return Junk(numbers[0], n == 2 ? numbers[1] : 1);
  if (kind == "cut" && (n == 2 || n == 3)) {
    // The optional third number is the reply index; occurrence stays 0, so every matching request
    // is cut.
    return CutReply(code(0), numbers[1], n == 3 ? numbers[2] : 0);
  }
  if (kind == "oversize" && (n == 1 || n == 2)) {
    // Without a size, the reply grows to the largest UDP payload.
    return OversizeReply(code(0), n == 2 ? numbers[1] : kLargestUdpPayload);
  }
  if (kind == "duplicate" && n == 1) return DuplicatePacket(numbers[0]);
  if (kind == "drop" && n == 1) return DropPacket(numbers[0]);
  if (kind == "swap" && n == 2) return SwapPackets(numbers[0], numbers[1]);
  if (kind == "repeat-batch" && n == 0) return IgnoreRequestedNsr();
  return std::nullopt;
}

}  // namespace vxsim::hostile
