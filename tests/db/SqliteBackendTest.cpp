// SQLite as the owning application shares it: the service waits for another
// writer instead of failing, and never creates a database of its own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Databases.h"
#include "TestDirs.h"
#include "sync/db/Connection.h"
#include "sync/db/DatabaseError.h"

namespace pontalis::test {
namespace {

TEST(SqliteBackend, WaitsForAnotherWriterInsteadOfFailing) {
  TempDir dir;
  const auto file = dir.path() / "Pontalis.db";
  CreateSqliteDatabase(file);
  db::Connection service;
  service.SetConnectionString(SqliteConnectionString(file));
  service.Open();  // switches the file to WAL

  // A raw SQLite handle opened beside the service plays the other writer.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> other(raw, sqlite3_close);
  // BEGIN IMMEDIATE takes the write lock at once, so the service's insert meets a locked database.
  ASSERT_EQ(
      sqlite3_exec(other.get(), "BEGIN IMMEDIATE; INSERT INTO REP_MODELO VALUES (1, 'VX7100')",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  // The other writer commits 200 ms later on a second thread, and the service's Execute must wait
  // for it instead of failing; join runs before the captured handle goes out of scope.
  std::thread commit_later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sqlite3_exec(other.get(), "COMMIT", nullptr, nullptr, nullptr);
  });
  EXPECT_NO_THROW(service.Execute("INSERT INTO REP_MODELO VALUES (2, 'IDCLASS')"));
  commit_later.join();
  // Two rows: one from each writer.
  EXPECT_EQ(service.Execute("SELECT COUNT(*) FROM REP_MODELO").rows.at(0).at(0).AsInteger(), 2);
}

TEST(SqliteBackend, NeverCreatesAMissingDatabaseFile) {
  TempDir dir;
  const auto file = dir.path() / "Pontalis.db";
  db::Connection service;
  service.SetConnectionString(SqliteConnectionString(file));
  // Open fails, and the missing file is still absent afterwards.
  EXPECT_THROW(service.Open(), db::DatabaseError);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A transaction that goes without Commit leaves nothing behind; a prepared
// statement runs again with new parameters; a refused duplicate says so.
TEST(SqliteBackend, TransactionPreparedStatementAndUniqueViolation) {
  TempDir dir;
  const auto file = dir.path() / "Pontalis.db";
  CreateSqliteDatabase(file);
  db::Connection connection;
  connection.SetConnectionString(SqliteConnectionString(file));
  connection.Open();
  const std::string insert =
      "INSERT INTO REP_MOVIMENTACAO (NSR, NUMERO_SERIE, ID_MODELO) VALUES (?, 'S', 1)";
  {
    // The transaction is destroyed at the end of this block without Commit, so both inserts are
    // undone.
    db::Transaction transaction(connection);
    const auto statement = connection.Prepare(insert);
    for (const char* nsr : {"000000001", "000000002"}) {
      // The single value binds to the statement's one "?".
      statement->Run({{db::DataType::Text, db::Value(nsr)}});
      EXPECT_EQ(statement->RowsAffected(), 1);
    }
  }
  const auto count = [&] {
    return connection.Execute("SELECT COUNT(*) FROM REP_MOVIMENTACAO").rows.at(0).at(0).AsInteger();
  };
  EXPECT_EQ(count(), 0) << "rolled back";

  db::Transaction transaction(connection);
  const auto statement = connection.Prepare(insert);
  statement->Run({{db::DataType::Text, db::Value("000000001")}});
  try {
    // The second run with the same NSR is refused by the table's unique key.
    statement->Run({{db::DataType::Text, db::Value("000000001")}});
    ADD_FAILURE() << "the unique key let a duplicate in";
  } catch (const db::DatabaseError& e) {
    EXPECT_EQ(e.failure(), db::DatabaseFailure::kUniqueViolation) << e.what();
  }
  // The first row still commits after the refused one.
  transaction.Commit();
  EXPECT_EQ(count(), 1) << "the refused row does not undo the transaction";
}

}  // namespace
}  // namespace pontalis::test
