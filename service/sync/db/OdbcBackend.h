#pragma once

#include <memory>
#include <string>

#include "sync/db/Backend.h"

namespace pontalis::db {

struct OdbcTimeouts {
  int login_seconds = 15;  // the login, and requests that are not statements
  int query_seconds = 0;   // each statement; 0 waits as long as it takes
};

// Connects through the ODBC driver manager with a complete ODBC connection
// string (driver or DSN). The dialect follows the server's DBMS name, or the
// driver's name when the driver does not report one.
std::unique_ptr<BackendConnection> OpenOdbc(const std::string& connection_string,
                                            const OdbcTimeouts& timeouts);

// The dialect for a DBMS name ("PostgreSQL", "Microsoft SQL Server",
// "SQLite") or a driver name ("PostgreSQL Unicode", "FreeTDS", ...);
// SQL Server when nothing matches.
Dialect DialectForOdbcName(const std::string& dbms_or_driver);

}  // namespace pontalis::db
