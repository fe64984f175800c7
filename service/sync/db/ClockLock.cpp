/*
 * Implements the clock locks: a key and a resource name derived from the trimmed serial, the lock
 * statements of each dialect, and a small pool of sessions opened when first used. Try picks a
 * session round robin, holds its mutex, opens the session if needed and runs the take statement. A
 * granted lock becomes a ClockLease bound to that session's index, whose destructor releases it on
 * that same session; a refused one may name its holder. After a failed statement a session is
 * closed only when it no longer answers "SELECT 1".
 */
#include "sync/db/ClockLock.h"

#include <algorithm>
#include <cctype>

#include "sync/db/DatabaseError.h"

namespace pontalis::db {
namespace {

// Surrounding whitespace is dropped so " ABC " and "ABC" map to one key and one resource name.
std::string Trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// 32-bit FNV-1a.
std::uint32_t Fnv1a(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// True only for a first row whose first column reads 1; no rows, an empty row or 0 all mean not
// taken.
bool FirstFlag(const ResultSet& result) {
  return !result.rows.empty() && !result.rows.front().empty() &&
         result.rows.front().front().AsInteger() == 1;
}

}  // namespace

std::int64_t ClockLockKey(const std::string& numero_serie) {
  // The prefix fills the high 32 bits and the hash the low 32; the cast keeps the same 64 bits as
  // a signed value, as bigint needs.
  const std::uint64_t key =
      (std::uint64_t{kClockLockPrefix} << 32) | std::uint64_t{Fnv1a(Trimmed(numero_serie))};
  return static_cast<std::int64_t>(key);
}

std::string ClockLockResource(const std::string& numero_serie) {
  return "Pontalis:" + Trimmed(numero_serie);
}

std::optional<ClockLockSql> ClockLockStatements(Dialect dialect) {
  switch (dialect) {
    case Dialect::PostgreSql:
      // pg_locks shows a single bigint advisory key as classid (high half), objid (low half) and
      // objsubid 1, which the holder query matches.
      return ClockLockSql{
          "SELECT set_config('application_name', :Name, false) AS NAME",
          "SELECT CASE WHEN pg_try_advisory_lock(CAST(:Key AS bigint)) THEN 1 ELSE 0 END AS GOT",
          "SELECT CASE WHEN pg_advisory_unlock(CAST(:Key AS bigint)) THEN 1 ELSE 0 END AS GOT",
          "SELECT a.application_name AS HOLDER FROM pg_locks l JOIN pg_stat_activity a ON "
          "a.pid = l.pid WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 1 AND "
          "l.classid::bigint = CAST(:KeyHigh AS bigint) AND l.objid::bigint = CAST(:KeyLow AS "
          "bigint)"};
    case Dialect::SqlServer:
      // No session naming and no holder query here. sp_getapplock with LockTimeout 0 never waits,
      // and its negative return codes, meaning not granted, map to GOT 0.
      return ClockLockSql{
          "",
          "SET NOCOUNT ON; DECLARE @got int; EXEC @got = sp_getapplock @Resource = :Resource, "
          "@LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; "
          "SELECT CASE WHEN @got >= 0 THEN 1 ELSE 0 END AS GOT",
          "SET NOCOUNT ON; DECLARE @done int; EXEC @done = sp_releaseapplock @Resource = "
          ":Resource, @LockOwner = 'Session'; SELECT CASE WHEN @done >= 0 THEN 1 ELSE 0 END AS "
          "GOT",
          ""};
    case Dialect::Sqlite:
      // Falls through to nullopt, which makes every Try grant an ownerless lease.
      break;
  }
  return std::nullopt;
}

ClockLease::~ClockLease() {
  // A null owner (SQLite) has nothing to release.
  if (owner_ != nullptr) owner_->Release(session_, serial_);
}

ClockLocks::ClockLocks(Dialect dialect, std::string connection_string, std::string instance_name,
                       int query_timeout_seconds, int connect_timeout_seconds, std::size_t sessions)
    : sql_(ClockLockStatements(dialect)),
      connection_string_(std::move(connection_string)),
      instance_name_(std::move(instance_name)),
      query_timeout_seconds_(query_timeout_seconds),
      connect_timeout_seconds_(connect_timeout_seconds) {
  // At least one session is made even for 0, so the modulo in Try never divides by zero.
  for (std::size_t i = 0; i < std::max<std::size_t>(sessions, 1); ++i) {
    sessions_.push_back(std::make_unique<Session>());
  }
}

ClockLocks::~ClockLocks() = default;

std::vector<std::pair<std::string, Value>> ClockLocks::Params(const std::string& serial) const {
  const std::int64_t key = ClockLockKey(serial);
  const auto unsigned_key = static_cast<std::uint64_t>(key);
  // Every parameter is built on each call and each statement uses the ones it names; KeyHigh and
  // KeyLow are the unsigned halves, so both are non-negative.
  return {{"Key", key},
          {"KeyHigh", static_cast<std::int64_t>(unsigned_key >> 32)},
          {"KeyLow", static_cast<std::int64_t>(unsigned_key & 0xFFFFFFFFu)},
          {"Resource", ClockLockResource(serial)},
          {"Name", instance_name_}};
}

Connection& ClockLocks::Open(Session& session) {
  if (!session.connection) {
    auto connection = std::make_unique<Connection>();
    connection->SetTimeouts(query_timeout_seconds_, connect_timeout_seconds_);
    connection->SetConnectionString(connection_string_);
    connection->Open();
    // Runs once per open, with an empty serial, since naming uses only :Name.
    if (!sql_->name_session.empty()) connection->Execute(sql_->name_session, Params({}));
    session.connection = std::move(connection);
  }
  return *session.connection;
}

void ClockLocks::DropIfBroken(Session& session) noexcept {
  if (!session.connection) return;
  try {
    // A trivial statement tells a broken session from a statement that merely failed, so a live
    // session and the locks it holds are kept.
    session.connection->Execute("SELECT 1");
  } catch (...) {
    // Broken: opened again when next needed. The server has dropped, or
    // drops as it closes, every lock the session held.
    session.connection.reset();
  }
}

std::size_t ClockLocks::OpenSessions() {
  std::size_t open = 0;
  for (const auto& session : sessions_) {
    // Each mutex is taken in turn, so the count may change while it is made.
    const std::lock_guard<std::mutex> lock(session->mutex);
    open += session->connection ? 1 : 0;
  }
  return open;
}

ClockLockTry ClockLocks::Try(const std::string& numero_serie) {
  ClockLockTry result;
  // No lock statements (SQLite): success without touching the database.
  if (!sql_) {
    result.lease = std::make_unique<ClockLease>(nullptr, 0, numero_serie);
    return result;
  }
  // The counter spreads tries over the sessions; with 4 sessions, counter 5 uses session 1.
  const std::size_t index = next_.fetch_add(1) % sessions_.size();
  Session& session = *sessions_[index];
  // Held through both take and holder lookup, so a session runs one statement at a time.
  const std::lock_guard<std::mutex> lock(session.mutex);
  const auto params = Params(numero_serie);
  try {
    Connection& connection = Open(session);
    if (FirstFlag(connection.Execute(sql_->take, params))) {
      result.lease = std::make_unique<ClockLease>(this, index, numero_serie);
      return result;
    }
  } catch (...) {
    // The error still reaches the caller; the session is dropped only when broken.
    DropIfBroken(session);
    throw;
  }
  // Lock refused: the holder is looked up on the same session when the dialect can name it.
  if (!sql_->holder.empty()) {
    try {
      const ResultSet holders = session.connection->Execute(sql_->holder, params);
      if (!holders.rows.empty() && !holders.rows.front().empty()) {
        result.holder = holders.rows.front().front().AsString();
      }
    } catch (const DatabaseError&) {
      // The lock is held all the same; only its holder's name is unknown.
    }
  }
  return result;
}

void ClockLocks::Release(std::size_t index, const std::string& serial) noexcept {
  Session& session = *sessions_[index];
  // Nothing may escape, since the ClockLease destructor calls this; the outer catch also covers
  // the mutex lock throwing.
  try {
    const std::lock_guard<std::mutex> lock(session.mutex);
    if (!session.connection) return;  // broken since: the server dropped the lock
    try {
      session.connection->Execute(sql_->release, Params(serial));
    } catch (...) {
      // A failed release on a session that still answers is not retried here.
      DropIfBroken(session);
    }
  } catch (...) {
  }
}

}  // namespace pontalis::db
