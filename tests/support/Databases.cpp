/*
 * Prepares the test databases: a SQLite file built from the SQLite schema, a PostgreSQL server
 * shared by the whole program with its schema applied once, and a reset that empties the tables
 * between tests. Scripts are split by ScriptStatements and run one statement at a time, through
 * sqlite3 directly or through db::Connection.
 */
#include "Databases.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "sync/db/Connection.h"

namespace pontalis::test {

void CreateSqliteDatabase(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The handle is owned before rc is checked, because sqlite3_open_v2 may return a handle even on
  // failure, and that handle must still be closed.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot create " + file.string());
  for (const std::string& statement : ScriptStatements(SourceDir() / "sql/sqlite/schema.sql")) {
    if (sqlite3_exec(db.get(), statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db.get()));
    }
  }
}

std::string SqliteConnectionString(const std::filesystem::path& file) {
  return "Provider=SQLite;Data Source=" + file.string();
}

void ApplyScript(const std::string& connection_string, const std::filesystem::path& script) {
  db::Connection connection;
  connection.SetConnectionString(connection_string);
  connection.Open();
  for (const std::string& statement : ScriptStatements(script)) connection.Execute(statement);
}

PostgresServer& SharedPostgres() {
  // A function-local static runs the lambda once, so the server starts and the schema is applied
  // only on the first call.
  static PostgresServer* server = [] {
    static PostgresServer instance;
    ApplyScript(instance.AdoConnectionString(), SourceDir() / "sql/postgresql/schema.sql");
    return &instance;
  }();
  return *server;
}

void EmptyTables(const std::string& connection_string) {
  db::Connection connection;
  connection.SetConnectionString(connection_string);
  connection.Open();
  for (const char* table : {"REP_MOVIMENTACAO", "REP_FUNCIONARIO", "REP_REDE", "REP_EQUIPAMENTO",
                            "REP_MODELO", "FUNCIONARIO"}) {
    connection.Execute(std::string("DELETE FROM ") + table);
  }
  // Only PostgreSQL restarts the queue's ID sequence, so the IDs of REP_FUNCIONARIO rows start
  // again at 1 after a reset.
  if (connection.CurrentDialect() == db::Dialect::PostgreSql) {
    connection.Execute("ALTER TABLE REP_FUNCIONARIO ALTER COLUMN ID RESTART WITH 1");
  }
}

}  // namespace pontalis::test
