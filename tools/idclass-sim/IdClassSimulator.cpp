/*
 * Imitates a time clock's HTTP API on top of HttpServer: login hands out session tokens, add_users
 * and remove_users keep a user table keyed by PIS, and get_afd streams the AFD text of the records
 * kept. Records are AfdEntry items in NSR order; each user change adds a type-5 record, and a run
 * of generated punches takes one entry. Handle serializes every request under mutex_, passing it
 * to a test hook, then applying mute mode and scripted replies before normal routing. The
 * test-side setters take the same mutex, so they can change behaviour while the server is running.
 */
#include "IdClassSimulator.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>

namespace idsim {
namespace {

using Json = nlohmann::ordered_json;

// Bytes of AFD text produced per piece of a streamed answer.
constexpr size_t kAfdPiece = 64 * 1024;

Reply Error(int status, const std::string& text) {
  // Every error answer is a JSON object holding a single "error" string.
  return Reply{status, "application/json", Json{{"error", text}}.dump()};
}

Reply Ok() { return Reply{200, "application/json", "{}"}; }

DateTime Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // Local time, unlike the UTC stepping in AfdEntry::At; records added through requests carry the
  // host's wall-clock time.
  localtime_r(&t, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

std::string NewToken() {
  // One generator per thread, seeded once, so concurrent calls need no lock; the 24 hex characters
  // carry 96 random bits.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 24; ++i) token += kHex[rng() & 15];
  return token;
}

std::optional<std::uint64_t> Unsigned(const Json& object, const char* name) {
  auto it = object.find(name);
  // Missing keys, non-integers and negative values all count as absent; the signed check comes
  // first so a negative value cannot wrap into a huge unsigned one.
  if (it == object.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0)
    return std::nullopt;
  return it->get<std::uint64_t>();
}

AfdRecord Record(char type, const DateTime& when, std::uint64_t pis = 0) {
  AfdRecord r;
  r.type = type;
  r.when = when;
  r.pis = pis;
  return r;
}

}  // namespace

IdClassSimulator::IdClassSimulator(Options options)
    : options_(std::move(options)),
      server_([this](const Request& r) { return Handle(r); }, options_.tls, options_.port) {
  // In these modes Address and Port report the stalled listener instead of server_.
  if (options_.mode == Mode::kNoHandshake)
    stalled_ = std::make_unique<StalledListener>(StalledListener::Stage::kTls);
  if (options_.mode == Mode::kNoTcpConnect)
    stalled_ = std::make_unique<StalledListener>(StalledListener::Stage::kTcp);
  // server_ is already accepting requests at this point, so the seed records are added under the
  // lock like any others.
  std::lock_guard lock(mutex_);
  employer_.serial = options_.serial;
  // A clock in service holds its employer record and one clock setting.
  DateTime start{2024, 1, 2, 8, 0};
  // The seed is an employer record followed by a clock setting that moves the clock five minutes
  // ahead.
  AddRecordLocked(Record('2', start));
  AfdRecord adjust = Record('4', start);
  adjust.adjusted = DateTime{2024, 1, 2, 8, 5};
  AddRecordLocked(adjust);
}

std::string IdClassSimulator::Address() const {
  return stalled_ ? stalled_->Address() : server_.Address();
}

std::uint16_t IdClassSimulator::Port() const {
  return stalled_ ? stalled_->Port() : server_.Port();
}

void IdClassSimulator::AddRecordLocked(AfdRecord record) {
  // NSRs come only from next_nsr_, so they rise by one per record, in the order the records are
  // added.
  record.nsr = next_nsr_++;
  records_.push_back(AfdEntry{record, 1});
}

std::uint64_t IdClassSimulator::AddPunch(const DateTime& when, std::uint64_t pis,
                                         std::uint64_t cpf) {
  std::lock_guard lock(mutex_);
  AfdRecord r = Record('3', when, pis);
  r.cpf = cpf;
  AddRecordLocked(r);
  return records_.back().record.nsr;
}

std::uint64_t IdClassSimulator::AddPunches(std::uint64_t count, const DateTime& first,
                                           std::uint64_t pis, std::uint64_t cpf) {
  std::lock_guard lock(mutex_);
  // An empty run adds nothing and returns the NSR that the next record would get.
  if (count == 0) return next_nsr_;
  AfdRecord r = Record('3', first, pis);
  r.cpf = cpf;
  r.nsr = next_nsr_;
  // One entry stands for count punches; next_nsr_ jumps past all of them, so later records
  // continue after the run.
  records_.push_back(AfdEntry{r, count});
  next_nsr_ += count;
  return r.nsr;
}

void IdClassSimulator::SetSerial(const std::string& serial) {
  std::lock_guard lock(mutex_);
  employer_.serial = serial;
}

void IdClassSimulator::SetMute(bool on) {
  std::lock_guard lock(mutex_);
  // Leaving mute always returns to kNormal, whatever mode the options began with.
  options_.mode = on ? Mode::kMute : Mode::kNormal;
}

void IdClassSimulator::SetNextSession(const std::string& token) {
  std::lock_guard lock(mutex_);
  next_session_ = token;
}

void IdClassSimulator::SetAfd671(bool on) {
  std::lock_guard lock(mutex_);
  options_.afd671 = on;
}

void IdClassSimulator::Script(const std::string& resource, Reply reply) {
  std::lock_guard lock(mutex_);
  // Replies queue up per resource and are used once each, first in first out, ahead of normal
  // handling.
  scripted_[resource].push_back(std::move(reply));
}

std::vector<Request> IdClassSimulator::RequestsTo(const std::string& resource) const {
  std::vector<Request> out;
  // These come from server_'s own log, so they include requests answered by a script or never
  // answered.
  for (auto& r : server_.Requests())
    if (r.path == resource) out.push_back(r);
  return out;
}

std::map<std::uint64_t, User> IdClassSimulator::Users() const {
  std::lock_guard lock(mutex_);
  return users_;
}

size_t IdClassSimulator::OpenSessions() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::string IdClassSimulator::Afd(std::uint64_t initial_nsr) const {
  std::lock_guard lock(mutex_);
  // The writer gets a copy of records_ taken under the lock, with the generation time set to now.
  AfdWriter writer(records_, initial_nsr, employer_, Now(), options_.afd671, options_.utc_offset);
  std::string out;
  while (writer.Next(out, static_cast<size_t>(-1))) {
  }
  return out;
}

void IdClassSimulator::OnRequest(std::function<void(const Request&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

Reply IdClassSimulator::Handle(const Request& request) {
  std::lock_guard lock(mutex_);
  // The hook runs while mutex_ is held, so it must not call any of the simulator's locking
  // methods.
  if (hook_) hook_(request);
  // Counted before mute and scripts apply, so every login attempt counts, whatever it is answered.
  if (request.path == "login.fcgi") ++logins_;
  // Mute answers nothing: the worker waits in Delay until the server stops, and the answer is then
  // dropped.
  if (options_.mode == Mode::kMute) {
    Reply never;
    never.delay_ms = Reply::kForever;
    return never;
  }
  // A scripted reply skips the method, resource and session checks below.
  if (auto it = scripted_.find(request.path); it != scripted_.end() && !it->second.empty()) {
    Reply reply = it->second.front();
    it->second.pop_front();
    return reply;
  }
  if (request.method != "POST") return Error(405, "Método não permitido");
  if (request.path == "login.fcgi") return Login(request);
  const bool known = request.path == "add_users.fcgi" || request.path == "remove_users.fcgi" ||
                     request.path == "get_afd.fcgi" || request.path == "logout.fcgi";
  if (!known) return Error(404, "Recurso não encontrado");
  // The session travels as a query parameter; logout ends it by erasing the token.
  if (!sessions_.contains(request.QueryParam("session"))) return Error(401, "Sessão inválida");
  if (request.path == "add_users.fcgi") return AddUsers(request);
  if (request.path == "remove_users.fcgi") return RemoveUsers(request);
  if (request.path == "get_afd.fcgi") return GetAfd(request);
  sessions_.erase(request.QueryParam("session"));
  return Ok();
}

int IdClassSimulator::Logins() const {
  std::lock_guard lock(mutex_);
  return logins_;
}

Reply IdClassSimulator::Login(const Request& request) {
  // Parsing with exceptions off turns bad JSON into a discarded value, which is not an object and
  // so gets the 401.
  Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object() || body.value("login", "") != options_.login ||
      body.value("password", "") != options_.password)
    return Error(401, "Usuário ou senha inválidos");
  // A token preset by SetNextSession is used for one successful login only.
  std::string token = next_session_.value_or(NewToken());
  next_session_.reset();
  sessions_.insert(token);
  return Reply{200, "application/json", Json{{"session", token}}.dump()};
}

Reply IdClassSimulator::AddUsers(const Request& request) {
  // mode=671 makes the CPF required and stored with the user; otherwise any cpf sent is dropped.
  const bool mode671 = request.QueryParam("mode") == "671";
  Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("users") || !body["users"].is_array())
    return Error(400, "JSON inválido");
  // Every user is checked before any is stored, so one bad entry rejects the whole request with
  // nothing added.
  std::vector<User> added;
  for (const Json& u : body["users"]) {
    if (!u.is_object()) return Error(400, "Usuário inválido");
    auto code = Unsigned(u, "code");
    auto pis = Unsigned(u, "pis");
    auto cpf = Unsigned(u, "cpf");
    if (!code || !pis || !u.contains("name") || !u["name"].is_string())
      return Error(400, "Campos obrigatórios ausentes");
    if (mode671 && !cpf) return Error(400, "CPF obrigatório no modo 671");
    // The duplicate check looks only at users already stored, not at earlier entries of this
    // request.
    if (users_.contains(*pis)) return Error(400, "PIS já cadastrado: " + std::to_string(*pis));
    User user{*code,
              u["name"].get<std::string>(),
              u.value("bars", ""),
              u.value("password", ""),
              *pis,
              mode671 ? cpf : std::nullopt,
              mode671};
    added.push_back(user);
  }
  // Each stored user adds a type-5 inclusion record stamped with the current local time.
  for (const User& user : added) {
    users_[user.pis] = user;
    AfdRecord change = Record('5', Now(), user.pis);
    change.operation = 'I';
    change.name = user.name;
    AddRecordLocked(change);
  }
  return Ok();
}

Reply IdClassSimulator::RemoveUsers(const Request& request) {
  Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("users") || !body["users"].is_array())
    return Error(400, "JSON inválido");
  for (const Json& id : body["users"]) {
    if (!id.is_number_unsigned()) return Error(400, "Identificador inválido");
    const std::uint64_t wanted = id.get<std::uint64_t>();
    // An id is looked up as a PIS first, then as a CPF; users added outside mode 671 have no CPF
    // and match only by PIS.
    auto it = users_.find(wanted);
    if (it == users_.end()) {
      it = std::find_if(users_.begin(), users_.end(),
                        [&](const auto& entry) { return entry.second.cpf == wanted; });
    }
    // Removals made before a failing id stay in effect, unlike in AddUsers.
    if (it == users_.end()) return Error(400, "usuario não encontrado");
    AfdRecord change = Record('5', Now(), it->second.pis);
    change.operation = 'E';
    change.name = it->second.name;
    AddRecordLocked(change);
    users_.erase(it);
  }
  return Ok();
}

Reply IdClassSimulator::GetAfd(const Request& request) {
  Json body = Json::parse(request.body, nullptr, false);
  // An absent or non-object body, or a missing key, means NSR 1; only an initial_nsr that is
  // present but invalid is an error.
  std::uint64_t initial = 1;
  if (body.is_object() && body.contains("initial_nsr")) {
    auto value = Unsigned(body, "initial_nsr");
    if (!value) return Error(400, "initial_nsr inválido");
    initial = *value;
  }
  // Streamed: a clock with millions of records answers tens of megabytes.
  auto writer = std::make_shared<AfdWriter>(records_, initial, employer_, Now(), options_.afd671,
                                            options_.utc_offset);
  Reply reply{200, "text/plain", ""};
  // Each pull adds about 64 KiB of text and runs on the worker thread without taking mutex_.
  reply.stream = [writer](std::string& out) { return writer->Next(out, kAfdPiece); };
  return reply;
}

}  // namespace idsim
