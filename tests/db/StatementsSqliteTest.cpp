/*
 * Runs the statement suite against a new SQLite database file created in a separate temporary
 * directory for each test.
 */
#include "Databases.h"
#include "StatementContract.h"

namespace pontalis::test {
namespace {

struct SqliteDatabase {
  SqliteDatabase() { CreateSqliteDatabase(dir.File("Pontalis.db")); }
  std::string ConnectionString() const { return SqliteConnectionString(dir.File("Pontalis.db")); }
  TempDir dir{"pontalis-sqlite"};
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, StatementsTest, SqliteDatabase);

}  // namespace pontalis::test
