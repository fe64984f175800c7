#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sync/db/ResultSet.h"
#include "sync/db/Value.h"

namespace pontalis::db {

// The SQL flavour of the server behind a connection; it picks the statement
// texts.
enum class Dialect { SqlServer, PostgreSql, Sqlite };

const char* DialectName(Dialect dialect);

// A parameter as the backend binds it: its declared type (which also types a
// null) and its value.
struct BoundParam {
  DataType type = DataType::Text;
  Value value;
};

// A statement prepared once and run many times, each time with its own
// parameters. It belongs to the connection that prepared it and must go
// before that connection does.
class PreparedStatement {
 public:
  virtual ~PreparedStatement() = default;
  // Runs the statement; the result is read completely before it returns.
  virtual ResultSet Run(const std::vector<BoundParam>& params) = 0;
  // Rows the last run inserted, changed or deleted; -1 when unknown.
  virtual long long RowsAffected() const = 0;
};

// One open session with a database server or file. Statements use "?" for
// their parameters, bound in order. Every call runs to completion: a result
// is fetched completely before it returns. Outside a transaction each
// statement commits on its own.
class BackendConnection {
 public:
  virtual ~BackendConnection() = default;
  virtual Dialect dialect() const = 0;
  // Runs one statement; the result is empty for statements without rows.
  virtual ResultSet Run(const std::string& sql, const std::vector<BoundParam>& params) = 0;
  virtual std::unique_ptr<PreparedStatement> Prepare(const std::string& sql) = 0;
  // One transaction at a time; Commit and Rollback end it and bring back
  // the statement-by-statement commits.
  virtual void BeginTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
};

}  // namespace pontalis::db
