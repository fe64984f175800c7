// Built instead of SqliteBackend.cpp where no SQLite library was found (the
// Windows cross build): a SQLite connection string then fails like any other
// unreachable database, with its reason in the service log.
#include "sync/db/DatabaseError.h"
#include "sync/db/SqliteBackend.h"

namespace pontalis::db {

std::unique_ptr<BackendConnection> OpenSqlite(const std::string& path) {
  throw DatabaseError("esta versão do programa não inclui o SQLite: " + path);
}

}  // namespace pontalis::db
