// Built instead of SqliteBackend.cpp where no SQLite library is available
// (the Windows cross build): a "Provider=SQLite" connection string then fails
// like any other unusable connection.
#include "sync/db/DatabaseError.h"
#include "sync/db/SqliteBackend.h"

namespace pontalis::db {

std::unique_ptr<BackendConnection> OpenSqlite(const std::string& /*path*/) {
  throw DatabaseError("SQLite não está disponível nesta instalação");
}

}  // namespace pontalis::db
