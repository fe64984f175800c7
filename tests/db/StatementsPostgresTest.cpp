/*
 * Runs the statement suite against the shared PostgreSQL server, emptying its tables before each
 * test's data module connects.
 */
#include "Databases.h"
#include "StatementContract.h"

namespace pontalis::test {
namespace {

struct PostgresDatabase {
  PostgresDatabase() { EmptyTables(ConnectionString()); }
  std::string ConnectionString() const { return SharedPostgres().AdoConnectionString(); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Postgres, StatementsTest, PostgresDatabase);

}  // namespace pontalis::test
