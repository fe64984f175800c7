#pragma once

#include <memory>
#include <string>

#include "sync/db/Backend.h"

namespace pontalis::db {

// What an ADO connection string asks for, mapped onto a backend of ours.
struct BackendTarget {
  enum class Kind { Sqlite, Odbc };
  Kind kind = Kind::Sqlite;
  std::string sqlite_path;
  std::string odbc_connection_string;
  // From "Connect Timeout" of the connection string; 0 when it names none.
  int login_timeout_seconds = 0;
  // Longest run of one ODBC statement; 0 waits as long as it takes.
  int query_timeout_seconds = 0;
};

inline constexpr int kDefaultLoginTimeoutSeconds = 15;

// "Provider=SQLite": SQLite, "Data Source" the file (a relative path counts
// from the executable's directory). "Provider=MSDASQL" (or
// no provider, as in ADO): the rest is an ODBC connection string.
// "Provider=SQLOLEDB[.1]", "MSOLEDBSQL", "SQLNCLI11" and kin: SQL Server
// through this platform's ODBC driver. Throws DatabaseError for an empty
// string, an unknown provider or a missing data source.
BackendTarget ResolveTarget(const std::string& connection_string);

// Opens the backend; throws DatabaseError with the server's reason.
std::unique_ptr<BackendConnection> OpenBackend(const BackendTarget& target);

}  // namespace pontalis::db
