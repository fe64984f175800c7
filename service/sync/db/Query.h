#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sync/db/Connection.h"
#include "sync/db/ResultSet.h"
#include "sync/db/Statements.h"

namespace pontalis::db {

// One of the module's statements, used like a dataset: set its parameters
// by name, then Open it to read all its rows into memory (a snapshot that
// later changes in the database do not disturb) and walk them, or ExecSQL a
// statement without rows.
class Query {
 public:
  Query(Connection& connection, StatementId id);
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query();

  const char* Name() const { return definition_.component; }

  // The parameter's value for the next run; unknown names throw DatabaseError.
  void SetParam(const std::string& name, Value value);
  const Value& Param(const std::string& name) const;

  // Runs the statement and reads all rows; the cursor is at the first row.
  // Throws DatabaseError; the query is then closed.
  void Open();
  // Runs a statement that returns no rows; the query stays closed.
  void ExecSQL();
  void Close() noexcept;
  bool Active() const { return active_; }

  bool Eof() const { return !active_ || row_ >= result_.rows.size(); }
  void First() { row_ = 0; }
  void Next() {
    if (!Eof()) ++row_;
  }
  std::size_t RecordCount() const { return result_.rows.size(); }
  // The named field of the current row; throws DatabaseError when the query
  // is closed, past its last row or has no such field.
  const Value& FieldByName(const std::string& name) const;
  const ResultSet& Rows() const { return result_; }

 private:
  ResultSet RunStatement();

  Connection& connection_;
  const StatementDef& definition_;
  std::vector<Value> params_;
  ResultSet result_;
  std::size_t row_ = 0;
  bool active_ = false;
};

}  // namespace pontalis::db
