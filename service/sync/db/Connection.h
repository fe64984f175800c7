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
  std::vector<Query*> queries_;  // borrowed; each query detaches itself when it goes
};

}  // namespace pontalis::db
