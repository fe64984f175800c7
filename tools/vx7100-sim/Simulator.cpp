/*
 * Runs a simulated clock: Start binds a UdpSocket and spawns a thread that loops in Serve, and
 * each datagram goes through HandleDatagram. Under mutex_, HandleDatagram checks the request with
 * ClockProtocol, lets any matching fault rule replace or trim the normal execution, runs the
 * script hooks, and records traffic. Only after releasing the lock does it report the event, wait
 * out the reply delay, send replies and possibly rebind via MoveTo. Every public accessor takes
 * mutex_, so ClockState, the fault list, traffic and hooks are only touched under that lock.
 */
#include "Simulator.h"

#include <algorithm>
#include <stdexcept>

#include "LocalClock.h"
#include "Seed.h"

namespace vxsim {

namespace {

// Longest the serving thread waits before it checks stop_ again.
constexpr int kPollMs = 200;
// Large enough for a whole batch burst in either direction.
constexpr int kSocketBuffer = 4 * 1024 * 1024;
// Datagrams longer than this are handled as their first 65536 bytes.
constexpr size_t kReceiveBuffer = 65536;

}  // namespace

// Members initialize in declaration order, so config_ is already moved in when state_ and
// protocol_ read it.
Simulator::Simulator(Config config)
    : config_(std::move(config)), state_(config_), protocol_(config_, state_) {}

Simulator::~Simulator() { Stop(); }

uint16_t Simulator::Start() {
  std::lock_guard lock(mutex_);
  // Calling Start while running changes nothing and reports the current port.
  if (thread_.joinable()) return port_;
  // A restarted clock comes back on the port it had.
  UdpSocket socket;
  // If Bind throws, socket_ and the running state are left as they were.
  port_ = socket.Bind(config_.bind_address, port_ != 0 ? port_ : config_.port);
  socket.SetBufferSizes(kSocketBuffer);
  socket_ = std::move(socket);
  address_ = config_.bind_address;
  silent_ = false;
  stop_ = false;
  // Started only after socket_ is in place, since Serve uses it without the lock.
  thread_ = std::thread([this] { Serve(); });
  return port_;
}

void Simulator::Stop() {
  if (!thread_.joinable()) return;
  // Set before the wake-up send so the thread sees it once poll returns.
  stop_ = true;
  {
    // Wake the serving thread at once with an empty datagram.
    std::lock_guard lock(mutex_);
    Endpoint self;
    // A socket bound to the any-address is reached through loopback.
    const std::string target = address_.empty() || address_ == "0.0.0.0" ? "127.0.0.1" : address_;
    if (UdpSocket::ParseAddress(target, self.address)) {
      self.port = port_;
      UdpSocket waker;
      try {
        waker.Bind("0.0.0.0", 0);
        waker.Send(nullptr, 0, self);
      } catch (const std::runtime_error&) {
        // The serving thread still notices stop_ within kPollMs.
      }
    }
  }
  // Joined outside the lock: the serving thread takes mutex_ in HandleDatagram and would deadlock
  // otherwise. socket_ closes only after the thread is gone.
  thread_.join();
  socket_.Close();
}

bool Simulator::Running() const {
  std::lock_guard lock(mutex_);
  // stop_ stays true after Stop until the next Start resets it.
  return thread_.joinable() && !stop_;
}

uint16_t Simulator::Port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

std::string Simulator::Address() const {
  std::lock_guard lock(mutex_);
  return silent_ ? std::string() : address_;
}

void Simulator::Serve() {
  std::vector<uint8_t> buffer(kReceiveBuffer);
  while (!stop_) {
    if (!socket_.WaitReadable(kPollMs)) continue;
    Endpoint from;
    const long n = socket_.Receive(buffer.data(), buffer.size(), from);
    // Checked after Receive so the wake-up datagram from Stop is not handled as a request.
    if (stop_) break;
    if (n < 0) continue;
    // Receive returns the full datagram length, which can exceed the buffer, so the span is capped
    // at the bytes actually copied.
    HandleDatagram({buffer.data(), std::min(static_cast<size_t>(n), buffer.size())}, from);
  }
}

// Called under mutex_. Every rule naming this command, or kAnyCommand, counts the request even
// after an earlier rule matched, and the first applicable rule in insertion order wins. Occurrence
// 0 applies every time; occurrence 3 applies only to the third such request, since seen counts
// from 1.
std::optional<FaultRule> Simulator::MatchFault(uint16_t command) {
  std::optional<FaultRule> match;
  for (auto& active : faults_) {
    if (active.rule.command != kAnyCommand && active.rule.command != command) continue;
    ++active.seen;
    const bool applies = active.rule.occurrence == 0 || active.seen == active.rule.occurrence;
    if (applies && !match) match = active.rule;
  }
  return match;
}

void Simulator::Record(TrafficEntry entry) {
  // received_count_ counts every received datagram, independent of traffic_limit, so
  // WaitForReceived works even when the record is disabled.
  if (entry.direction == Direction::kReceived) {
    ++received_count_;
    traffic_changed_.notify_all();
  }
  if (config_.traffic_limit == 0) return;
  // The record keeps only the newest traffic_limit entries, dropping the oldest first.
  if (traffic_.size() >= config_.traffic_limit) traffic_.pop_front();
  traffic_.push_back(std::move(entry));
}

std::vector<std::vector<uint8_t>> Simulator::Serve(std::span<const uint8_t> d, Outcome& out,
                                                   std::string& note) {
  const auto fault = MatchFault(out.request.command);
  if (!fault) {
    protocol_.Execute(d, out);
    note = out.rejection;
    return std::move(out.datagrams);
  }
  std::vector<std::vector<uint8_t>> replies;
  switch (fault->action) {
    // kSilent, kRefuse, kShortReply and kCustomReply never run Execute, so the clock state is
    // unchanged by the request.
    case FaultAction::kSilent:
      note = "fault: silent";
      break;
    case FaultAction::kRefuse:
      note = "fault: refused";
      replies.push_back(ClockProtocol::Reply(out.request, RESP_ERRO));
      break;
    case FaultAction::kShortReply: {
      note = "fault: short reply";
      auto reply = ClockProtocol::Reply(out.request, RESP_ERRO);
      // Cut to at most kHeaderSize - 1 bytes, so the reply never carries a whole header.
      reply.resize(std::min(fault->short_length, kHeaderSize - 1));
      replies.push_back(std::move(reply));
      break;
    }
    case FaultAction::kCustomReply: {
      note = "fault: custom reply";
      Header to = out.request;
      if (fault->reply_session_field) to.session_id = *fault->reply_session_field;
      replies.push_back(ClockProtocol::Reply(to, fault->reply_code, fault->reply_payload));
      break;
    }
    case FaultAction::kLoseReply:
      note = "fault: reply lost";
      // The request changes the state, but its replies are discarded.
      protocol_.Execute(d, out);
      break;
    case FaultAction::kSilentMidBatch: {
      note = "fault: silent in the middle of a batch";
      protocol_.Execute(d, out);
      replies = std::move(out.datagrams);
      size_t data_packets = 0;
      for (size_t i = 0; i < replies.size(); ++i) {
        if (ParseHeader(replies[i]).command != RESP_DADOS) continue;
        // Keeps everything before the (data_packets + 1)th data packet. With data_packets 2 and
        // replies [ack, D, D, D], the cut at index 3 keeps [ack, D, D]. With no more data packets
        // than that, every reply is kept.
        if (data_packets++ == fault->data_packets) {
          replies.resize(i);
          break;
        }
      }
      break;
    }
  }
  return replies;
}

std::string Simulator::DescribeRequest(const Header& request, const std::string& note,
                                       const std::vector<std::vector<uint8_t>>& replies) {
  // Produces, for example, "<request> session 5 -> <reply> +3 packets (fault: ...)". For a connect
  // request, the session of the first reply is shown as well.
  std::string event = CodeName(request.command) + " session " + std::to_string(request.session_id);
  if (!replies.empty() && replies[0].size() >= kHeaderSize) {
    const Header first = ParseHeader(replies[0]);
    event += " -> " + CodeName(first.command);
    if (request.command == CMD_CONECTAR) event += " session " + std::to_string(first.session_id);
    if (replies.size() > 1) event += " +" + std::to_string(replies.size() - 1) + " packets";
  }
  if (!note.empty()) event += " (" + note + ")";
  return event;
}

void Simulator::HandleDatagram(std::span<const uint8_t> d, const Endpoint& from) {
  std::vector<std::vector<uint8_t>> replies;
  std::optional<std::string> new_address;
  std::chrono::milliseconds delay{0};
  std::string event;
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(mutex_);
    TrafficEntry in;
    in.direction = Direction::kReceived;
    in.bytes.assign(d.begin(), d.end());
    in.peer_port = from.port;
    // A datagram shorter than a header keeps the all-zero header in the record.
    if (d.size() >= kHeaderSize) in.header = ParseHeader(d);
    // While silent, requests are recorded but get no reply and no event.
    if (silent_) {
      in.note = "silent after address change";
      Record(std::move(in));
      return;
    }
    Outcome out = protocol_.Check(d);
    if (!out.valid_header) {
      in.note = out.rejection;
      event = "dropped datagram of " + std::to_string(d.size()) + " bytes: " + out.rejection;
    } else if (script_.on_request) {
      // The script gets a mutable copy, so what it changes is what Serve executes. Check already
      // ran on the unaltered bytes, so out.request keeps the original header.
      std::vector<uint8_t> request(d.begin(), d.end());
      script_.on_request(request);
      replies = Serve(request, out, in.note);
      new_address = out.new_address;
      event = DescribeRequest(out.request, in.note, replies);
    } else {
      replies = Serve(d, out, in.note);
      new_address = out.new_address;
      event = DescribeRequest(out.request, in.note, replies);
    }
    // Runs before recording, so replies the hook alters are recorded and sent as altered.
    if (out.valid_header && script_.on_replies) script_.on_replies(out.request, replies);
    Record(std::move(in));
    // Replies are recorded before they leave, so a client that has its
    // answer finds it in the record.
    for (const auto& reply : replies) {
      TrafficEntry sent;
      sent.direction = Direction::kSent;
      if (reply.size() >= kHeaderSize) sent.header = ParseHeader(reply);
      sent.bytes = reply;
      sent.peer_port = from.port;
      Record(std::move(sent));
    }
    // Copied under the lock so the sink, the delay and the sends below run unlocked and do not
    // block public calls.
    delay = reply_delay_;
    sink = event_sink_;
  }
  if (sink && !event.empty()) sink(event);
  if (delay.count() > 0 && !replies.empty()) std::this_thread::sleep_for(delay);
  // Send results are not checked; a failed send is not retried.
  for (const auto& reply : replies) socket_.Send(reply.data(), reply.size(), from);
  // Rebinding comes after the replies, so the answer to an address-changing request still leaves
  // from the old socket.
  if (new_address) MoveTo(*new_address);
}

void Simulator::MoveTo(const std::string& address) {
  std::string event;
  {
    std::lock_guard lock(mutex_);
    // Moving to the address already served reports no event.
    if (address == address_) return;
    if (config_.address_change == AddressChange::kMove) {
      try {
        UdpSocket moved;
        // The new socket binds on the same port; socket_ is replaced only once it is bound, and
        // move assignment closes the old one.
        moved.Bind(address, port_);
        moved.SetBufferSizes(kSocketBuffer);
        socket_ = std::move(moved);
        address_ = address;
        event = "now serving on " + address + ":" + std::to_string(port_);
      } catch (const std::runtime_error& e) {
        // A failed bind leaves the old socket in place but silences the clock.
        silent_ = true;
        event = std::string("silent after address change (") + e.what() + ")";
      }
    } else {
      silent_ = true;
      event = "silent after address change to " + address;
    }
  }
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(mutex_);
    sink = event_sink_;
  }
  if (sink) sink(event);
}

uint32_t Simulator::AddPunch(const std::string& pis) {
  std::lock_guard lock(mutex_);
  return state_.AddPunch(state_.Now(), pis);
}

uint32_t Simulator::AddPunch(const std::string& pis, uint32_t packed_time) {
  std::lock_guard lock(mutex_);
  return state_.AddPunch(packed_time, pis);
}

void Simulator::AddPunchWithNsr(uint32_t nsr, uint32_t packed_time, const std::string& pis) {
  std::lock_guard lock(mutex_);
  state_.AddPunchWithNsr(nsr, packed_time, pis);
}

void Simulator::GeneratePunches(size_t count) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> pis;
  for (const auto& [number, user] : state_.Users()) {
    // Each user's PIS is read from its extension record; users without an extension are skipped.
    if (user.has_extension) pis.push_back(GetText(&user.extension[kExtPis], 13));
  }
  if (pis.empty()) {
    // Falls back to the PIS numbers of generated indexes 0 to 49.
    for (uint64_t i = 0; i < 50; ++i) pis.push_back(GeneratePis(i));
  }
  const int64_t now = CivilToSeconds(DecodeTime(state_.Now()));
  // Punch i lands at first + (i + 1) minutes, so the last is exactly now. For count 3 and now T,
  // the times are T-120 s, T-60 s and T.
  const int64_t first = now - static_cast<int64_t>(count) * 60;
  for (size_t i = 0; i < count; ++i) {
    const int64_t at = first + static_cast<int64_t>(i + 1) * 60;
    state_.AddPunch(EncodeTime(SecondsToCivil(at)), pis[i % pis.size()]);
  }
}

bool Simulator::AddAfdRecord(uint16_t table, const std::vector<uint8_t>& record) {
  std::lock_guard lock(mutex_);
  return state_.AddAfdRecord(table, record);
}

uint16_t Simulator::AddUser(const UserSpec& spec) {
  std::lock_guard lock(mutex_);
  // The capacity test comes before state_, so a full table returns 0 without touching the state.
  if (state_.Users().size() >= config_.user_capacity) return 0;
  return state_.AddUser(spec);
}

void Simulator::GenerateUsers(size_t count) {
  std::lock_guard lock(mutex_);
  // Generation starts at the current user count, so a second call continues the numbering instead
  // of reusing index 0.
  const size_t first = state_.Users().size();
  for (size_t i = 0; i < count && state_.Users().size() < config_.user_capacity; ++i) {
    if (state_.AddUser(GenerateUser(first + i)) == 0) break;
  }
}

bool Simulator::AddTemplate(uint16_t user, uint8_t finger, std::vector<uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  return state_.WriteTemplate(user, finger, std::move(bytes));
}

void Simulator::SetOption(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  state_.SetOption(name, value);
}

std::optional<std::string> Simulator::Option(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return state_.Option(name);
}

void Simulator::SetEmployer(const EmployerRecord& employer) {
  std::lock_guard lock(mutex_);
  state_.SetEmployer(employer, false);
}

void Simulator::SetTableOverride(uint16_t table, std::vector<uint8_t> stream) {
  std::lock_guard lock(mutex_);
  state_.SetTableOverride(table, std::move(stream));
}

void Simulator::ClearTableOverrides() {
  std::lock_guard lock(mutex_);
  state_.ClearTableOverrides();
}

void Simulator::Inspect(const std::function<void(const ClockState&)>& f) const {
  std::lock_guard lock(mutex_);
  // std::mutex is not recursive, so f must not call back into this Simulator.
  f(state_);
}

uint32_t Simulator::ClockTime() const {
  std::lock_guard lock(mutex_);
  return state_.Now();
}

size_t Simulator::PunchCount() const {
  std::lock_guard lock(mutex_);
  return state_.Afd(kTablePunches)->Count();
}

uint32_t Simulator::LastNsr() const {
  std::lock_guard lock(mutex_);
  return state_.LastNsr();
}

std::vector<SessionSpan> Simulator::Sessions() const {
  std::lock_guard lock(mutex_);
  return protocol_.Spans();
}

uint64_t Simulator::Registrations() const {
  std::lock_guard lock(mutex_);
  return protocol_.Registrations();
}

size_t Simulator::SessionCount() const {
  std::lock_guard lock(mutex_);
  return protocol_.SessionCount();
}

void Simulator::AddFault(const FaultRule& rule) {
  std::lock_guard lock(mutex_);
  faults_.push_back({rule, 0});
}

void Simulator::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  script_ = Script{};
  reply_delay_ = std::chrono::milliseconds(0);
  protocol_.SetBatchSizeDelta(0);
}

void Simulator::SetScript(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void Simulator::SetReplyDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  reply_delay_ = delay;
}

void Simulator::SetBatchSizeDelta(int32_t delta) {
  std::lock_guard lock(mutex_);
  protocol_.SetBatchSizeDelta(delta);
}

std::vector<TrafficEntry> Simulator::Traffic() const {
  std::lock_guard lock(mutex_);
  return {traffic_.begin(), traffic_.end()};
}

std::vector<TrafficEntry> Simulator::Received() const {
  std::lock_guard lock(mutex_);
  std::vector<TrafficEntry> received;
  for (const auto& e : traffic_) {
    if (e.direction == Direction::kReceived) received.push_back(e);
  }
  return received;
}

void Simulator::ClearTraffic() {
  std::lock_guard lock(mutex_);
  traffic_.clear();
  // Reset together with the record, so WaitForReceived counts from this point.
  received_count_ = 0;
}

bool Simulator::WaitForReceived(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Record notifies on each received datagram; the predicate is tested again after each wake-up
  // and once at the timeout.
  return traffic_changed_.wait_for(lock, timeout, [&] { return received_count_ >= count; });
}

void Simulator::SetEventSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(mutex_);
  event_sink_ = std::move(sink);
}

}  // namespace vxsim
