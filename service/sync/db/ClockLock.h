// One clock served by one instance at a time, through the database's own
// locks.
//
// Several instances of the service may share one database. Before an
// instance talks to a clock (the collection with its serial check, every
// batch of records and the import, or one queue row's push), it takes the
// clock's lock in the database, on a session of its own that it holds for
// the whole of that work, and releases it right after:
//   PostgreSQL: a session-level advisory lock, pg_try_advisory_lock on a
//     64-bit key, kClockLockPrefix in the high 32 bits and a hash of the
//     serial in the low 32 (two serials with one hash share a lock, which
//     costs only parallelism); the session's application_name is the
//     instance's name, so the holder can be named from pg_locks.
//   SQL Server: sp_getapplock on "Pontalis:<serial>", owner Session, no
//     wait; sp_releaseapplock releases it. The holder is not named.
//   SQLite: no lock here; the instance lock keeps a second instance away.
// Nothing waits: a clock whose lock is held elsewhere is passed over. A
// session that breaks takes its locks with it, as a dead instance's do. When
// an instance dies, its sessions end and the server drops its locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sync/db/Backend.h"
#include "sync/db/Connection.h"

namespace pontalis::db {

// "Pont" in ASCII: the high half of every clock lock's key, apart from the
// locks other programs take on the same server.
inline constexpr std::uint32_t kClockLockPrefix = 0x506F6E74u;

// The advisory lock key of a clock (PostgreSQL).
std::int64_t ClockLockKey(const std::string& numero_serie);
// The application lock's resource name of a clock (SQL Server).
std::string ClockLockResource(const std::string& numero_serie);

// The statements of the clock locks in one dialect; `take` answers one row
// with column GOT (1 taken, 0 held elsewhere), `holder` one row per holding
// session with column HOLDER. Texts take ":Key", ":Resource", ":Name"; the
// PostgreSQL key travels as ":KeyHigh" and ":KeyLow" for pg_locks.
struct ClockLockSql {
  std::string name_session;  // empty: the session is not named
  std::string take;
  std::string release;
  std::string holder;  // empty: the holder is not known
};
// Empty for SQLite, which has no such locks.
std::optional<ClockLockSql> ClockLockStatements(Dialect dialect);

class ClockLocks;

// A clock lock held; released when it goes, which must be before its
// ClockLocks goes. Made by ClockLocks::Try.
class ClockLease {
 public:
  // `owner` null: nothing to release (SQLite). `session`: the owner's
  // session that holds the lock.
  ClockLease(ClockLocks* owner, std::size_t session, std::string serial)
      : owner_(owner), session_(session), serial_(std::move(serial)) {}
  ~ClockLease();
  ClockLease(const ClockLease&) = delete;
  ClockLease& operator=(const ClockLease&) = delete;

 private:
  ClockLocks* owner_;
  std::size_t session_;
  std::string serial_;
};

// The result of trying a clock's lock.
struct ClockLockTry {
  std::unique_ptr<ClockLease> lease;  // null when the lock is held elsewhere
  std::string holder;                 // the holding instance's name, when known
};

// The clock locks of one step, on a few sessions of their own (at most
// `sessions`, opened when first needed), so that an instance holds a bounded
// number of connections however many clocks it collects at once. A session
// holds every lock taken on it until each is released; its statements run
// one at a time. Thread-safe.
class ClockLocks {
 public:
  static constexpr std::size_t kDefaultSessions = 4;

  // `dialect` of the database behind `connection_string`; for SQLite every
  // Try succeeds without touching the database.
  ClockLocks(Dialect dialect, std::string connection_string, std::string instance_name,
             int query_timeout_seconds, int connect_timeout_seconds,
             std::size_t sessions = kDefaultSessions);
  ~ClockLocks();
  ClockLocks(const ClockLocks&) = delete;
  ClockLocks& operator=(const ClockLocks&) = delete;

  // Whether the database coordinates instances (not SQLite).
  bool Shared() const { return sql_.has_value(); }
  // Tries the clock's lock without waiting; throws DatabaseError when the
  // database cannot be asked.
  ClockLockTry Try(const std::string& numero_serie);
  // Sessions opened so far.
  std::size_t OpenSessions();

 private:
  friend class ClockLease;
  struct Session {
    std::mutex mutex;
    std::unique_ptr<Connection> connection;  // guarded; null until first used
  };
  // The session's connection, opened and named when it is not; `session`'s
  // mutex must be held.
  Connection& Open(Session& session);
  void Release(std::size_t session, const std::string& serial) noexcept;
  // After a failed statement: closes the session when it no longer answers
  // (a statement that merely failed leaves it, and its other locks, alone).
  void DropIfBroken(Session& session) noexcept;
  std::vector<std::pair<std::string, Value>> Params(const std::string& serial) const;

  std::optional<ClockLockSql> sql_;
  std::string connection_string_;
  std::string instance_name_;
  int query_timeout_seconds_;
  int connect_timeout_seconds_;
  std::vector<std::unique_ptr<Session>> sessions_;
  std::atomic<std::size_t> next_{0};  // round robin over the sessions
};

}  // namespace pontalis::db
