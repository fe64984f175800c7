/*
 * Implements a test client that frames requests itself: an 8-byte little-endian header (code at 0,
 * checksum at 2, session id at 4, reply id at 6) followed by the payload, sent over UDP to one
 * clock endpoint. Exchange is one Send followed by one Receive. Connect resets the public
 * session_id and reply_counter and takes its session id from the reply, so it must come before any
 * request that needs a session. Open adds authentication only when the connect reply asks for it.
 * ReadBatch drives the prepare and read steps and reassembles data packets into one stream.
 */
#include "RawClient.h"

#include <algorithm>
#include <stdexcept>

namespace vxsim_test {

namespace {

constexpr uint16_t kConnect = 1000;
constexpr uint16_t kDisconnect = 1001;
constexpr uint16_t kAuthenticate = 1102;
constexpr uint16_t kOk = 2000;
constexpr uint16_t kNotAuthenticated = 2005;
constexpr uint16_t kPrepareBatch = 1503;
constexpr uint16_t kReadBatch = 1504;
constexpr uint16_t kPrepareData = 1500;
constexpr uint16_t kData = 1501;

}  // namespace

// Adds the bytes as 16-bit little-endian words, adds a trailing odd byte as a low byte, folds the
// carries and returns the one's complement. Example: {0x01, 0x02, 0x03} gives 0x0201 + 0x03 =
// 0x0204, and ~0x0204 = 0xFDFB.
uint16_t WireChecksum(const std::vector<uint8_t>& b) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < b.size(); i += 2) sum += b[i] | (b[i + 1] << 8);
  if (b.size() % 2) sum += b.back();
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// at() throws std::out_of_range when fewer than four bytes remain past at. The top byte is cast to
// unsigned before shifting by 24.
uint32_t Le32(const std::vector<uint8_t>& p, size_t at) {
  return p.at(at) | (p.at(at + 1) << 8) | (p.at(at + 2) << 16) |
         (static_cast<uint32_t>(p.at(at + 3)) << 24);
}

uint16_t Le16(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<uint16_t>(p.at(at) | (p.at(at + 1) << 8));
}

void PutLe16(std::vector<uint8_t>& p, size_t at, uint16_t v) {
  p.at(at) = v & 0xFF;
  p.at(at + 1) = v >> 8;
}

void PutLe32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) p.at(at + i) = (v >> (8 * i)) & 0xFF;
}

// Reverses the key's bit order and adds the session id modulo 2^32. Bytes 1–3 of that sum, each
// XORed with a fixed constant and the tick, fill the output, with the tick itself at index 2. Byte
// 0 of the sum is never used. Example: key 0 and session 0x0102 give a sum of 0x102, so b1 = 1 and
// b2 = b3 = 0.
std::vector<uint8_t> AuthBytes(uint32_t key, uint16_t session_id, uint8_t tick) {
  uint32_t reversed = 0;
  for (int i = 0; i < 32; ++i) reversed |= ((key >> i) & 1u) << (31 - i);
  const uint32_t v = reversed + session_id;
  const uint8_t b1 = (v >> 8) & 0xFF, b2 = (v >> 16) & 0xFF, b3 = v >> 24;
  return {static_cast<uint8_t>(b2 ^ 0x53 ^ tick), static_cast<uint8_t>(b3 ^ 0x4F ^ tick), tick,
          static_cast<uint8_t>(b1 ^ 0x4B ^ tick)};
}

RawClient::RawClient(uint16_t port, const std::string& address) {
  // Binds an ephemeral loopback port, and the large buffers let many replies queue while a test is
  // not reading. An address that cannot be parsed throws std::invalid_argument.
  socket_.Bind("127.0.0.1", 0);
  socket_.SetBufferSizes(8 * 1024 * 1024);
  if (!vxsim::UdpSocket::ParseAddress(address, clock_.address)) {
    throw std::invalid_argument(address);
  }
  clock_.port = port;
}

std::vector<uint8_t> RawClient::Build(uint16_t code, uint16_t session_id, uint16_t reply_id,
                                      const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> d(8 + payload.size(), 0);
  PutLe16(d, 0, code);
  PutLe16(d, 4, session_id);
  PutLe16(d, 6, reply_id);
  std::copy(payload.begin(), payload.end(), d.begin() + 8);
  // The checksum is computed last, over the datagram with its checksum field still zero.
  PutLe16(d, 2, WireChecksum(d));
  return d;
}

void RawClient::Send(uint16_t code, const std::vector<uint8_t>& payload) {
  // Pre-increment makes the first request after Connect carry reply id 1. Callers can read
  // reply_counter after Send to learn the id they sent.
  SendRaw(Build(code, session_id, ++reply_counter, payload));
}

void RawClient::SendRaw(const std::vector<uint8_t>& datagram) {
  socket_.Send(datagram.data(), datagram.size(), clock_);
}

std::optional<Packet> RawClient::Receive(int timeout_ms) {
  if (!socket_.WaitReadable(timeout_ms)) return std::nullopt;
  std::vector<uint8_t> buf(4096);
  vxsim::Endpoint from;
  const long n = socket_.Receive(buf.data(), buf.size(), from);
  if (n < 0) return std::nullopt;
  Packet p;
  p.size = static_cast<size_t>(n);
  buf.resize(p.size);
  // Datagrams shorter than the header are kept whole in payload with every header field left at 0.
  // size always holds the length received, up to the 4096-byte buffer.
  if (p.size >= 8) {
    p.code = Le16(buf, 0);
    p.checksum = Le16(buf, 2);
    p.session_id = Le16(buf, 4);
    p.reply_id = Le16(buf, 6);
    p.payload.assign(buf.begin() + 8, buf.end());
  } else {
    p.payload = buf;
  }
  return p;
}

std::optional<Packet> RawClient::Exchange(uint16_t code, const std::vector<uint8_t>& payload,
                                          int timeout_ms) {
  Send(code, payload);
  return Receive(timeout_ms);
}

uint16_t RawClient::Connect(int timeout_ms) {
  // Resetting both fields makes the connect go out with session 0 and reply id 1. The session id
  // is adopted from any reply, even an error reply.
  session_id = 0;
  reply_counter = 0;
  const auto reply = Exchange(kConnect, {}, timeout_ms);
  if (!reply) return 0;
  session_id = reply->session_id;
  return reply->code;
}

bool RawClient::Open(uint32_t key, int timeout_ms) {
  const uint16_t code = Connect(timeout_ms);
  // The key is used only when the clock answers kNotAuthenticated. Silence, which Connect reports
  // as 0, and every other code give false.
  if (code == kOk) return true;
  if (code != kNotAuthenticated) return false;
  const auto reply = Exchange(kAuthenticate, AuthBytes(key, session_id, 0x5C), timeout_ms);
  return reply && reply->code == kOk;
}

bool RawClient::Close() {
  const auto reply = Exchange(kDisconnect);
  return reply && reply->code == kOk;
}

RawClient::Batch RawClient::ReadBatch(uint16_t table, uint32_t nsr, int timeout_ms) {
  Batch batch;
  // The 15-byte request carries the table at offset 3 and the NSR at offset 11.
  std::vector<uint8_t> request(15, 0);
  PutLe16(request, 1, 7);
  PutLe16(request, 3, table);
  PutLe32(request, 11, nsr);
  auto reply = Exchange(kPrepareBatch, request, timeout_ms);
  // A prepare reply needs at least 5 payload bytes, because the announced size is read from bytes
  // 1–4.
  if (!reply || reply->code != kOk || reply->payload.size() < 5) return batch;
  batch.announced = Le32(reply->payload, 1);
  std::vector<uint8_t> range(8, 0);
  // The read request sends the announced size at offset 4, with the first four bytes left at zero.
  PutLe32(range, 4, batch.announced);
  reply = Exchange(kReadBatch, range, timeout_ms);
  if (!reply) return batch;
  batch.codes.push_back(reply->code);
  // Any answer other than kPrepareData is the whole reply in one datagram. It counts as ok only
  // when it is kData or kOk.
  if (reply->code != kPrepareData) {
    batch.stream = reply->payload;
    batch.ok = reply->code == kData || reply->code == kOk;
    return batch;
  }
  batch.packet_mode = true;
  // In packet mode each kData is appended until kOk arrives. A timeout or any other code returns
  // early with ok false, keeping the codes and bytes gathered so far.
  while (true) {
    reply = Receive(timeout_ms);
    if (!reply) return batch;
    batch.codes.push_back(reply->code);
    if (reply->code == kOk) break;
    if (reply->code != kData) return batch;
    batch.stream.insert(batch.stream.end(), reply->payload.begin(), reply->payload.end());
  }
  batch.ok = true;
  return batch;
}

}  // namespace vxsim_test
