#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sync/db/Backend.h"

namespace pontalis::db {

class Query;

// The module's one database connection. It does not stay open for its own
// sake: a query that runs opens it, and it closes again when the last open
// query of the connection closes, unless it was opened explicitly. Queries
// must not outlive their connection.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  const std::string& ConnectionString() const { return connection_string_; }
  // Takes effect at the next open; an open connection is closed first.
  void SetConnectionString(std::string text);

  // Opens explicitly (throws DatabaseError with the reason); stays open until
  // Close.
  void Open();
  // Closes the open queries of this connection and then the connection.
  void Close() noexcept;
  bool Connected() const { return backend_ != nullptr; }
  // The SQL flavour of the open connection; opening it if needed.
  Dialect CurrentDialect();

  // Runs one statement with ":Name" parameters given by name, opening the
  // connection for the call if it is closed. For scripts and tests; the
  // module's statements go through Query.
  ResultSet Execute(const std::string& sql,
                    const std::vector<std::pair<std::string, Value>>& params = {});

  // Time limits from the next open on: `query` for each statement of an
  // ODBC connection (0: none), `connect` for its login when the connection
  // string names no "Connect Timeout". SQLite keeps its busy time-out.
  void SetTimeouts(int query_seconds, int connect_seconds);
  int QueryTimeoutSeconds() const { return query_timeout_seconds_; }

  // For the import's own statements ("?" parameters): the connection must
  // be open (Open) and stay open while the statement lives.
  std::unique_ptr<PreparedStatement> Prepare(const std::string& sql);
  void BeginTransaction();
  void Commit();
  void Rollback() noexcept;

 private:
  friend class Query;
  void Attach(Query* query);
  void Detach(Query* query);
  // Opens the connection if it is closed.
  BackendConnection& Acquire();
  // An open query holds the connection open until it closes.
  void Hold();
  void Unhold() noexcept;
  void ReleaseIfIdle() noexcept;

  std::string connection_string_;
  std::unique_ptr<BackendConnection> backend_;
  bool opened_explicitly_ = false;
  int open_queries_ = 0;
  int query_timeout_seconds_ = 0;
  int connect_timeout_seconds_ = 0;
  std::vector<Query*> queries_;  // borrowed; each query detaches itself when it goes
};

// A transaction on an open connection: rolled back when it goes without
// Commit (on an error, most of all).
class Transaction {
 public:
  explicit Transaction(Connection& connection) : connection_(connection) {
    connection_.BeginTransaction();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (!ended_) connection_.Rollback();
  }
  void Commit() {
    connection_.Commit();
    ended_ = true;
  }

 private:
  Connection& connection_;
  bool ended_ = false;
};

}  // namespace pontalis::db
