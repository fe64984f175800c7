/*
 * Keeps one backend connection that opens on demand. Acquire resolves the connection string into a
 * target, fills in the time-outs and opens it. ReleaseIfIdle drops it again unless Open was called
 * or a query holds it through Hold and Unhold. Execute maps named parameters to positional ones
 * and runs a single statement, while Prepare and the transaction calls need a backend that is
 * already open. Close closes every attached query before it drops the backend.
 */
#include "sync/db/Connection.h"

#include <algorithm>

#include "sync/db/BackendFactory.h"
#include "sync/db/ConnectionString.h"
#include "sync/db/DatabaseError.h"
#include "sync/db/NamedParameters.h"
#include "sync/db/Query.h"

namespace pontalis::db {

Connection::~Connection() { Close(); }

void Connection::SetConnectionString(std::string text) {
  // Closing here makes the next Acquire open with the new text instead of keeping a backend built
  // from the old one.
  if (Connected()) Close();
  connection_string_ = std::move(text);
}

void Connection::Open() {
  // The flag is set only after Acquire succeeds, so a failed open leaves the connection counted as
  // not explicitly opened.
  Acquire();
  opened_explicitly_ = true;
}

void Connection::Close() noexcept {
  for (Query* query : queries_) query->Close();
  opened_explicitly_ = false;
  // Zeroing the count lets a later ReleaseIfIdle drop a reopened backend.
  open_queries_ = 0;
  backend_.reset();
}

Dialect Connection::CurrentDialect() {
  BackendConnection& backend = Acquire();
  const Dialect dialect = backend.dialect();
  ReleaseIfIdle();
  return dialect;
}

ResultSet Connection::Execute(const std::string& sql,
                              const std::vector<std::pair<std::string, Value>>& params) {
  const PositionalSql positional = ToPositional(sql);
  std::vector<BoundParam> bound;
  // Each "?" gets a value looked up by its name, so a name used twice is looked up twice.
  for (const std::string& name : positional.names) {
    const auto found = std::find_if(params.begin(), params.end(),
                                    [&](const auto& p) { return SameName(p.first, name); });
    if (found == params.end()) throw DatabaseError("parâmetro sem valor: " + name);
    const Value& value = found->second;
    // The type stays Text unless the value is one of the listed types, and the last match in list
    // order wins; a string value binds as Text.
    DataType type = DataType::Text;
    for (DataType t : {DataType::Integer, DataType::Real, DataType::DateTime}) {
      if (value.Is(t)) type = t;
    }
    bound.push_back({type, value});
  }
  // Parameters are resolved before Acquire, so a missing one throws without opening the
  // connection.
  BackendConnection& backend = Acquire();
  try {
    ResultSet result = backend.Run(positional.sql, bound);
    ReleaseIfIdle();
    return result;
  } catch (...) {
    ReleaseIfIdle();
    throw;
  }
}

void Connection::SetTimeouts(int query_seconds, int connect_seconds) {
  query_timeout_seconds_ = query_seconds;
  connect_timeout_seconds_ = connect_seconds;
}

std::unique_ptr<PreparedStatement> Connection::Prepare(const std::string& sql) {
  if (!backend_) throw DatabaseError("conexão fechada");
  return backend_->Prepare(sql);
}

void Connection::BeginTransaction() {
  if (!backend_) throw DatabaseError("conexão fechada");
  backend_->BeginTransaction();
}

void Connection::Commit() {
  if (!backend_) throw DatabaseError("conexão fechada");
  backend_->Commit();
}

void Connection::Rollback() noexcept {
  if (backend_) backend_->Rollback();
}

void Connection::Attach(Query* query) { queries_.push_back(query); }

void Connection::Detach(Query* query) { std::erase(queries_, query); }

BackendConnection& Connection::Acquire() {
  if (!backend_) {
    try {
      BackendTarget target = ResolveTarget(connection_string_);
      // A login time-out taken from the string wins, and only 0 takes the connection's own value;
      // for example, 0 after SetTimeouts(30, 15) becomes 15.
      if (target.login_timeout_seconds == 0)
        target.login_timeout_seconds = connect_timeout_seconds_;
      target.query_timeout_seconds = query_timeout_seconds_;
      backend_ = OpenBackend(target);
    } catch (const DatabaseError& e) {
      // A driver may echo parts of the connection string.
      throw DatabaseError(
          HideSecrets(e.what(), connection_string_),
          e.failure() == DatabaseFailure::kOther ? DatabaseFailure::kConnection : e.failure());
    }
  }
  return *backend_;
}

void Connection::Hold() { ++open_queries_; }

void Connection::Unhold() noexcept {
  // The guard keeps the count from going below zero, for example after Close has reset it.
  if (open_queries_ > 0) --open_queries_;
  ReleaseIfIdle();
}

void Connection::ReleaseIfIdle() noexcept {
  if (open_queries_ == 0 && !opened_explicitly_) backend_.reset();
}

}  // namespace pontalis::db
