#pragma once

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

// One open session with a database server or file. Statements use "?" for
// their parameters, bound in order. Every call runs to completion: a result
// is fetched completely before it returns and nothing stays prepared.
class BackendConnection {
 public:
  virtual ~BackendConnection() = default;
  virtual Dialect dialect() const = 0;
  // Runs one statement; the result is empty for statements without rows.
  virtual ResultSet Run(const std::string& sql, const std::vector<BoundParam>& params) = 0;
};

}  // namespace pontalis::db
