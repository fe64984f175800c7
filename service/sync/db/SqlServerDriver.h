#pragma once

#include <string>

namespace pontalis::db {

// Where a SQL Server lives, as taken from an ADO "Data Source".
struct SqlServerAddress {
  std::string host;
  std::string port;      // empty: the driver's default
  std::string instance;  // empty: the default instance
};

// The start of an ODBC connection string that names this platform's SQL
// Server driver and the server: "Driver={...};Server=...;" and whatever else
// the driver needs. The rest (database, login) is added by the caller.
std::string SqlServerOdbcTarget(const SqlServerAddress& address);

}  // namespace pontalis::db
