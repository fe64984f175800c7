/*
 * Turns request datagrams for the simulated clock into reply datagrams. Check validates size and
 * checksum and parses the header. Execute, which reads the parsed header from that Outcome, checks
 * the payload size for the command, opens, evicts, authenticates and closes sessions, and passes
 * authenticated commands to Dispatch. Its handlers read or change the shared ClockState and fill
 * the Outcome with replies and, when refused, a reason. Each session keeps a use counter for
 * eviction, an authenticated flag and a prepared batch stream, while spans_ records when sessions
 * open and close.
 */
#include "ClockProtocol.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace vxsim {
namespace {

// Wall-clock microseconds since the epoch, stamped on session spans when they open and close.
int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

namespace {

// Accepted payload sizes of each request, in bytes.
struct SizeRule {
  uint16_t command;
  size_t min;
  size_t max;
};

// The handlers index the payload without checks of their own, relying on these bounds. For
// example, CMD_LER_LOTE reads two u32 values at offsets 0 and 4 of exactly 8 bytes. Any command
// not listed here is refused.
constexpr SizeRule kSizeRules[] = {
    {CMD_CONECTAR, 0, 0},
    {CMD_DESCONECTAR, 0, 0},
    {CMD_AUTENTICAR, 4, 4},
    {CMD_GRAVAR_USUARIO, kUserSize + kUserExtensionSize, kUserSize + kUserExtensionSize},
    {CMD_LER_DIGITAL, 3, 3},
    {CMD_GRAVAR_DIGITAL, 6, kMaxPayload},
    {CMD_LER_OPCAO, 1, 64},
    {CMD_DEFINIR_OPCAO, 2, 255},
    {CMD_EXCLUIR_USUARIO, 4, 4},
    {CMD_EXCLUIR_DIGITAIS, 4, 4},
    {CMD_REMOVER_ADMINISTRADORES, 0, 0},
    {CMD_LER_CAPACIDADES, 0, 0},
    {CMD_PROXIMO_PIN, 0, 0},
    {CMD_LER_DATA_HORA, 0, 0},
    {CMD_DEFINIR_DATA_HORA, 4, 4},
    {CMD_PREPARAR_LOTE, 15, 15},
    {CMD_LER_LOTE, 8, 8},
    {CMD_LER_EMPREGADOR, 0, 0},
    {CMD_DEFINIR_EMPREGADOR, kEmployerSize, kEmployerSize},
    {CMD_PIN_POR_PIS, 1, 12},
};

const SizeRule* FindSizeRule(uint16_t command) {
  for (const auto& r : kSizeRules) {
    if (r.command == command) return &r;
  }
  return nullptr;
}

// An empty piece counts as not all digits, so "" fails.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<uint8_t> U32Payload(uint32_t v) {
  std::vector<uint8_t> p(4);
  PutU32(p.data(), v);
  return p;
}

}  // namespace

bool LooksLikeIpv4(const std::string& text) {
  int parts = 0;
  size_t i = 0;
  while (i <= text.size()) {
    const size_t dot = std::min(text.find('.', i), text.size());
    const std::string_view piece(text.data() + i, dot - i);
    if (!AllDigits(piece) || piece.size() > 3 || std::stoi(std::string(piece)) > 255) return false;
    ++parts;
    i = dot + 1;
  }
  return parts == 4;
}

ClockProtocol::ClockProtocol(const Config& config, ClockState& state)
    : config_(config), state_(state) {
  next_session_id_ = config.first_session_id;
  if (next_session_id_ == 0) {
    std::random_device rd;
    // rd() % 0xFFF0 lies in 0..0xFFEF, so the first id is in 1..0xFFF0 and never the 0 that
    // Connect skips.
    next_session_id_ = static_cast<uint16_t>(1 + rd() % 0xFFF0);
  }
}

std::vector<uint8_t> ClockProtocol::Reply(const Header& request, uint16_t code,
                                          std::span<const uint8_t> payload) {
  // Echoes the request's session and reply ids so the client can match the answer.
  return BuildDatagram(code, request.session_id, request.reply_id, payload);
}

void ClockProtocol::Refuse(const Header& h, Outcome& out, std::string why) {
  out.rejection = std::move(why);
  // Refuse returns void like the handlers, so they can end with return Refuse(...).
  out.datagrams.push_back(Reply(h, RESP_ERRO));
}

Outcome ClockProtocol::Check(std::span<const uint8_t> d) const {
  Outcome out;
  // Size is checked before the checksum so ChecksumValid never sees a short datagram. Rejections
  // here produce no reply datagram at all.
  if (d.size() < kHeaderSize) {
    out.rejection = "short datagram";
  } else if (d.size() > kMaxDatagram) {
    out.rejection = "oversized datagram";
  } else if (!ChecksumValid(d)) {
    out.rejection = "bad checksum";
  } else {
    out.valid_header = true;
    out.request = ParseHeader(d);
  }
  return out;
}

void ClockProtocol::Execute(std::span<const uint8_t> d, Outcome& out) {
  const Header& h = out.request;
  const Payload p = d.subspan(kHeaderSize);
  const SizeRule* rule = FindSizeRule(h.command);
  // Command and payload size are checked before the session, so malformed requests are refused
  // even without a valid session.
  if (rule == nullptr) return Refuse(h, out, "unknown command");
  if (p.size() < rule->min || p.size() > rule->max) return Refuse(h, out, "bad payload size");
  if (h.command == CMD_CONECTAR) {
    // A connect must carry session id 0; the new id goes back in the reply header.
    if (h.session_id != 0) return Refuse(h, out, "session id in connect");
    return Connect(h, out);
  }
  const auto it = sessions_.find(h.session_id);
  if (it == sessions_.end()) return Refuse(h, out, "unknown session");
  Session& s = it->second;
  // Every use that reaches here bumps last_use from a counter that only grows, so the smallest
  // value marks the least recently used session.
  s.last_use = ++use_counter_;
  if (h.command == CMD_DESCONECTAR) {
    sessions_.erase(it);
    EndSpan(h.session_id);
    out.datagrams.push_back(Reply(h, RESP_OK));
    return;
  }
  if (h.command == CMD_AUTENTICAR) return Authenticate(h, s, p, out);
  // The session is kept, so the client can still authenticate.
  if (!s.authenticated) {
    out.rejection = "session not authenticated";
    out.datagrams.push_back(Reply(h, RESP_NAO_AUTENTICADO));
    return;
  }
  Dispatch(h, s, p, out);
}

void ClockProtocol::Connect(const Header& h, Outcome& out) {
  // At capacity the least recently used session is dropped and its span closed. The empty() test
  // keeps min_element off an empty map when max_sessions is 0.
  if (sessions_.size() >= config_.max_sessions && !sessions_.empty()) {
    const auto oldest = std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const auto& a, const auto& b) { return a.second.last_use < b.second.last_use; });
    EndSpan(oldest->first);
    sessions_.erase(oldest);
  }
  while (next_session_id_ == 0 || sessions_.contains(next_session_id_)) ++next_session_id_;
  const uint16_t id = next_session_id_++;
  // Keeps at most kSpansKept spans, dropping the oldest first.
  if (spans_.size() >= kSpansKept) spans_.erase(spans_.begin());
  spans_.push_back(SessionSpan{id, NowMicros(), 0});
  Session& s = sessions_[id];
  s.last_use = ++use_counter_;
  // A communication key of 0 means no authentication, so the session starts authenticated and the
  // reply is RESP_OK instead of RESP_NAO_AUTENTICADO.
  s.authenticated = state_.CommunicationKey() == 0;
  Header reply_to = h;
  reply_to.session_id = id;
  out.datagrams.push_back(Reply(reply_to, s.authenticated ? RESP_OK : RESP_NAO_AUTENTICADO));
}

void ClockProtocol::Authenticate(const Header& h, Session& s, Payload p, Outcome& out) {
  if (s.authenticated) {
    out.datagrams.push_back(Reply(h, RESP_OK));
    return;
  }
  if (AuthPayloadMatches(state_.CommunicationKey(), h.session_id, p)) {
    s.authenticated = true;
    out.datagrams.push_back(Reply(h, RESP_OK));
    return;
  }
  // A wrong key ends the session, so the client must connect again. Under kRefuse it gets
  // RESP_ERRO; otherwise it gets no reply.
  sessions_.erase(h.session_id);
  out.rejection = "wrong key";
  if (config_.auth_failure == AuthFailure::kRefuse) out.datagrams.push_back(Reply(h, RESP_ERRO));
}

void ClockProtocol::Dispatch(const Header& h, Session& s, Payload p, Outcome& out) {
  switch (h.command) {
    case CMD_LER_OPCAO:
      return ReadOption(h, p, out);
    case CMD_DEFINIR_OPCAO:
      return WriteOption(h, p, out);
    case CMD_LER_CAPACIDADES: {
      std::vector<uint8_t> block(kCapacityWords * 4);
      const auto words = state_.Capacities();
      // Each capacity value goes as a u32 at byte 4 × i of the block.
      for (size_t i = 0; i < words.size(); ++i) PutU32(&block[4 * i], words[i]);
      out.datagrams.push_back(Reply(h, RESP_OK, block));
      return;
    }
    case CMD_LER_DATA_HORA:
      out.datagrams.push_back(Reply(h, RESP_OK, U32Payload(state_.Now())));
      return;
    case CMD_DEFINIR_DATA_HORA:
      state_.SetTime(GetU32(p.data()));
      out.datagrams.push_back(Reply(h, RESP_OK));
      return;
    case CMD_LER_EMPREGADOR:
      out.datagrams.push_back(Reply(h, RESP_OK, state_.Employer()));
      return;
    case CMD_DEFINIR_EMPREGADOR: {
      EmployerRecord e;
      std::copy(p.begin(), p.end(), e.begin());
      // The employer kind byte must be 0 or 1; otherwise the state is left untouched.
      if (e[kEmployerKind] > 1) return Refuse(h, out, "bad employer kind");
      state_.SetEmployer(e, true);
      out.datagrams.push_back(Reply(h, RESP_OK));
      return;
    }
    case CMD_REMOVER_ADMINISTRADORES:
      state_.RevokeAdministrators();
      out.datagrams.push_back(Reply(h, RESP_OK));
      return;
    case CMD_PROXIMO_PIN: {
      // The value travels in the reply's session id field (and again as
      // the payload).
      const uint16_t pin = state_.NextFreeUserNumber();
      // NextFreeUserNumber returns 0 when no number is free.
      if (pin == 0) return Refuse(h, out, "no free user number");
      Header value = h;
      value.session_id = pin;
      out.datagrams.push_back(Reply(value, RESP_OK, U32Payload(pin)));
      return;
    }
    case CMD_GRAVAR_USUARIO:
      return WriteUser(h, p, out);
    case CMD_EXCLUIR_USUARIO: {
      const uint32_t number = GetU32(p.data());
      // User numbers range from 1 to 0xFFFF. DeleteUser returning false also counts as unknown.
      if (number == 0 || number > 0xFFFF || !state_.DeleteUser(static_cast<uint16_t>(number))) {
        return Refuse(h, out, "unknown user");
      }
      out.datagrams.push_back(Reply(h, RESP_OK));
      return;
    }
    case CMD_EXCLUIR_DIGITAIS: {
      const uint32_t number = GetU32(p.data());
      // Unlike deleting a user, number 0 is accepted here if Users() contains it.
      if (number > 0xFFFF || !state_.Users().contains(static_cast<uint16_t>(number))) {
        return Refuse(h, out, "unknown user");
      }
      state_.DeleteTemplates(static_cast<uint16_t>(number));
      out.datagrams.push_back(Reply(h, RESP_OK));
      return;
    }
    case CMD_GRAVAR_DIGITAL:
      return WriteTemplate(h, p, out);
    case CMD_LER_DIGITAL:
      return ReadTemplate(h, p, out);
    case CMD_PIN_POR_PIS:
      return PinByPis(h, p, out);
    case CMD_PREPARAR_LOTE:
      return PrepareBatch(h, s, p, out);
    case CMD_LER_LOTE:
      return ReadBatch(h, s, p, out);
    default:
      return Refuse(h, out, "unknown command");
  }
}

void ClockProtocol::ReadOption(const Header& h, Payload p, Outcome& out) {
  // The name runs to the first NUL or to the end of the payload.
  const std::string name(p.begin(), std::find(p.begin(), p.end(), uint8_t{0}));
  const auto value = state_.Option(name);
  if (!value) return Refuse(h, out, "unknown option");
  // "name=value" and a NUL; a text too long for one datagram is cut and
  // then travels without its NUL.
  std::string text = name + "=" + *value;
  text.push_back('\0');
  out.datagrams.push_back(
      Reply(h, RESP_OK, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
}

void ClockProtocol::WriteOption(const Header& h, Payload p, Outcome& out) {
  const std::string text(p.begin(), std::find(p.begin(), p.end(), uint8_t{0}));
  // Splits at the first '=', so the value may itself contain '='.
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return Refuse(h, out, "option text without '='");
  const std::string name = text.substr(0, eq);
  const std::string value = text.substr(eq + 1);
  if (!ClockState::OptionWritable(name)) return Refuse(h, out, "option not writable");
  // "COMKey=123456" passes, while "COMKey=1234567" and "COMKey=" are refused. Every other writable
  // option must look like an IPv4 address.
  const bool valid =
      name == "COMKey" ? AllDigits(value) && value.size() <= 6 : LooksLikeIpv4(value);
  if (!valid) return Refuse(h, out, "bad option value");
  state_.SetOption(name, value);
  out.datagrams.push_back(Reply(h, RESP_OK));
  // The new address goes to the caller through out.new_address, after the OK reply is queued.
  if (name == "IPAddress") out.new_address = value;
}

void ClockProtocol::WriteUser(const Header& h, Payload p, Outcome& out) {
  UserRecord user;
  UserExtensionRecord extension;
  // The payload is exactly kUserSize + kUserExtensionSize bytes by its size rule, so both copies
  // stay in bounds.
  std::copy_n(p.begin(), kUserSize, user.begin());
  std::copy_n(p.begin() + kUserSize, kUserExtensionSize, extension.begin());
  const uint16_t number = GetU16(&user[kUserNumber]);
  // The number must be non-zero and repeated in the first u16 of the extension.
  if (number == 0 || GetU16(&extension[0]) != number) return Refuse(h, out, "bad user number");
  if (state_.WriteUser(user, extension) == ClockState::WriteResult::kFull) {
    return Refuse(h, out, "user table full");
  }
  // Counts only writes the state accepted.
  ++registrations_;
  out.datagrams.push_back(Reply(h, RESP_OK));
}

void ClockProtocol::EndSpan(uint16_t id) {
  // Searches from the newest span for one with this id that is still open, skipping older spans of
  // a reused id.
  for (auto span = spans_.rbegin(); span != spans_.rend(); ++span) {
    if (span->id == id && span->end_us == 0) {
      span->end_us = NowMicros();
      return;
    }
  }
}

void ClockProtocol::WriteTemplate(const Header& h, Payload p, Outcome& out) {
  // user (2), finger (1), size (2), template bytes (size)
  const uint16_t user = GetU16(&p[0]);
  const uint8_t finger = p[2];
  const uint16_t size = GetU16(&p[3]);
  // The declared size must match the bytes sent exactly: a size of 512 needs a 517-byte payload.
  // Finger indexes run from 0 to 9.
  if (size == 0 || p.size() != 5u + size) return Refuse(h, out, "bad template size");
  if (finger > 9) return Refuse(h, out, "bad finger index");
  if (!state_.Users().contains(user)) return Refuse(h, out, "unknown user");
  if (!state_.WriteTemplate(user, finger, std::vector<uint8_t>(p.begin() + 5, p.end()))) {
    return Refuse(h, out, "template table full");
  }
  out.datagrams.push_back(Reply(h, RESP_OK));
}

void ClockProtocol::ReadTemplate(const Header& h, Payload p, Outcome& out) {
  // The payload is exactly 3 bytes: user (2) and finger (1).
  const std::vector<uint8_t>* bytes = state_.Template(GetU16(&p[0]), p[2]);
  if (bytes == nullptr) return Refuse(h, out, "no template");
  // The template size travels in the reply's session id field.
  Header value = h;
  value.session_id = static_cast<uint16_t>(bytes->size());
  out.datagrams.push_back(Reply(value, RESP_OK, *bytes));
}

void ClockProtocol::PinByPis(const Header& h, Payload p, Outcome& out) {
  const std::string pis(p.begin(), p.end());
  // The size rule allows 1 to 12 bytes, and all must be digits.
  if (!AllDigits(pis)) return Refuse(h, out, "bad PIS");
  const auto number = state_.UserByPis(pis);
  if (!number) return Refuse(h, out, "unknown PIS");
  out.datagrams.push_back(Reply(h, RESP_OK, U32Payload(*number)));
}

void ClockProtocol::PrepareBatch(const Header& h, Session& s, Payload p, Outcome& out) {
  // 0 (1), 7 (2), table (2), zero (6), NSR (4)
  if (p[0] != 0 || GetU16(&p[1]) != 7) return Refuse(h, out, "bad batch request");
  if (std::any_of(p.begin() + 5, p.begin() + 11, [](uint8_t b) { return b != 0; })) {
    return Refuse(h, out, "bad batch request");
  }
  // Builds the stream from the given NSR on, capped by batch_record_limit; no stream means the
  // table number is unknown.
  auto stream = state_.BuildStream(GetU16(&p[3]), GetU32(&p[11]), config_.batch_record_limit);
  if (!stream) return Refuse(h, out, "unknown table");
  s.batch = std::move(*stream);
  // Replaces any earlier batch of this session; ReadBatch serves only after this.
  s.batch_ready = true;
  // Reply: 0 (1), total size (4).
  std::vector<uint8_t> reply(5, 0);
  // The reported total is shifted by batch_size_delta_: a 1000-byte stream with a delta of -10 is
  // announced as 990.
  PutU32(&reply[1],
         static_cast<uint32_t>(static_cast<int64_t>(s.batch.size()) + batch_size_delta_));
  out.datagrams.push_back(Reply(h, RESP_OK, reply));
}

void ClockProtocol::ReadBatch(const Header& h, Session& s, Payload p, Outcome& out) {
  if (!s.batch_ready) return Refuse(h, out, "no batch prepared");
  const uint32_t start = GetU32(&p[0]);
  const uint32_t size = GetU32(&p[4]);
  // A start equal to the stream size passes and serves an empty range; a size of 0 is refused.
  if (start > s.batch.size() || size == 0) return Refuse(h, out, "bad batch range");
  // A range beyond the stream is served as far as the stream goes.
  const size_t end = std::min<size_t>(s.batch.size(), static_cast<size_t>(start) + size);
  const std::span<const uint8_t> data(s.batch.data() + start, end - start);
  // A range that fits one buffer goes as a single RESP_DADOS, unless kPacket forces the packet
  // form.
  if (config_.batch_mode != BatchMode::kPacket && data.size() <= kBatchBufferSize) {
    out.datagrams.push_back(Reply(h, RESP_DADOS, data));
    return;
  }
  // Packet form: RESP_PREPARAR_DADOS with the length, then RESP_DADOS chunks of at most
  // kBatchBufferSize, then RESP_OK. With a buffer of B bytes, 2B + 452 bytes go as B, B and 452.
  out.datagrams.push_back(
      Reply(h, RESP_PREPARAR_DADOS, U32Payload(static_cast<uint32_t>(data.size()))));
  for (size_t at = 0; at < data.size(); at += kBatchBufferSize) {
    const size_t n = std::min(kBatchBufferSize, data.size() - at);
    out.datagrams.push_back(Reply(h, RESP_DADOS, data.subspan(at, n)));
  }
  out.datagrams.push_back(Reply(h, RESP_OK));
}

}  // namespace vxsim
