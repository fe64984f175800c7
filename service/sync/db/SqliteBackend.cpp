/*
 * Adapts the SQLite C library to BackendConnection. OpenSqlite opens an existing file and tunes
 * the session. SqliteConnection owns the handle and either prepares a statement for each Run or
 * hands out a SqlitePrepared that reuses one. Both routes go through RunPrepared, which binds,
 * steps to SQLITE_DONE and copies every row into memory. Failures become DatabaseError with
 * SQLite's message and a class from FailureOf.
 */
#include "sync/db/SqliteBackend.h"

#include <sqlite3.h>

#include <climits>

#include "sync/db/DatabaseError.h"

namespace pontalis::db {
namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStmt {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;
using StmtHandle = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

// Compares exact extended codes, which is why OpenSqlite turns extended codes on. Other constraint
// kinds, such as NOT NULL or foreign key, fall to kOther.
DatabaseFailure FailureOf(int extended_code) {
  switch (extended_code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      return DatabaseFailure::kUniqueViolation;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return DatabaseFailure::kTimeout;  // still busy when the busy time-out ran out
    default:
      return DatabaseFailure::kOther;
  }
}

// Reads the connection's latest error, so it must be called right after the call that failed,
// before another call replaces that error. A null handle is what SQLite leaves when it cannot
// allocate one, hence the memory message.
[[noreturn]] void Fail(sqlite3* db) {
  if (db == nullptr) throw DatabaseError("out of memory");
  throw DatabaseError(sqlite3_errmsg(db), FailureOf(sqlite3_extended_errcode(db)));
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db);
}

// The declared parameter type is checked before the value's own type. A null binds NULL whatever
// its type; Integer and DateTime convert the value; only after that does a Real value bind as a
// double, and all else binds as text. SQLITE_TRANSIENT makes SQLite copy the local string before
// it goes out of scope.
void Bind(sqlite3* db, sqlite3_stmt* stmt, int index, const BoundParam& param) {
  const Value& value = param.value;
  int rc = SQLITE_OK;
  if (value.IsNull()) {
    rc = sqlite3_bind_null(stmt, index);
  } else if (param.type == DataType::Integer) {
    rc = sqlite3_bind_int64(stmt, index, value.AsInteger());
  } else if (param.type == DataType::DateTime) {
    // SQLite has no date-time type; its date functions read this text form.
    const std::string text = value.AsDateTime().ToIso();
    rc = sqlite3_bind_text(stmt, index, text.c_str(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT);
  } else if (value.Is(DataType::Real)) {
    rc = sqlite3_bind_double(stmt, index, value.AsReal());
  } else {
    const std::string text = value.AsString();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw DatabaseError("texto longo demais");
    rc = sqlite3_bind_text(stmt, index, text.c_str(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) Fail(db);
}

// Follows the storage class of this row's value, so one column can yield different Value kinds on
// different rows. Blobs fall to the default and are copied byte for byte. The text is fetched
// before its length, the order SQLite documents for a correct byte count.
Value ColumnValue(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
      return Value(sqlite3_column_double(stmt, column));
    case SQLITE_NULL:
      return Value();
    default: {
      const auto* text = sqlite3_column_text(stmt, column);
      const int bytes = sqlite3_column_bytes(stmt, column);
      if (text == nullptr) return Value(std::string());
      return Value(
          std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes)));
    }
  }
}

StmtHandle PrepareStatement(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) throw DatabaseError("comando longo demais");
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    Fail(db);
  }
  StmtHandle stmt(raw);
  // SQLite reports success with a null statement when the text holds only whitespace or comments.
  if (!stmt) throw DatabaseError("comando SQL vazio");
  return stmt;
}

// Binds, steps to the end and reads every row; the statement is reset for
// its next run whatever happens.
ResultSet RunPrepared(sqlite3* db, sqlite3_stmt* stmt, const std::vector<BoundParam>& params) {
  // Runs on normal return and on exceptions alike, so a reused statement starts its next run from
  // the beginning with every parameter NULL.
  struct Reset {
    sqlite3_stmt* stmt;
    ~Reset() {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
  } reset{stmt};
  if (static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt)) != params.size()) {
    throw DatabaseError("número de parâmetros não confere com o comando");
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    Bind(db, stmt, static_cast<int>(i + 1), params[i]);
  }
  ResultSet result;
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(stmt, c);
    result.columns.emplace_back(name != nullptr ? name : "");
  }
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Fail(db);
    auto& row = result.rows.emplace_back();
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) row.push_back(ColumnValue(stmt, c));
  }
  return result;
}

class SqlitePrepared : public PreparedStatement {
 public:
  SqlitePrepared(sqlite3* db, StmtHandle stmt) : db_(db), stmt_(std::move(stmt)) {}

  ResultSet Run(const std::vector<BoundParam>& params) override {
    rows_affected_ = -1;
    ResultSet result = RunPrepared(db_, stmt_.get(), params);
    // sqlite3_changes reports the latest completed INSERT, UPDATE or DELETE on the connection, so
    // after a SELECT it repeats an earlier count. A run that throws leaves -1.
    rows_affected_ = sqlite3_changes(db_);
    return result;
  }
  long long RowsAffected() const override { return rows_affected_; }

 private:
  sqlite3* db_;  // borrowed from the connection, which outlives this statement
  StmtHandle stmt_;
  long long rows_affected_ = -1;
};

class SqliteConnection : public BackendConnection {
 public:
  explicit SqliteConnection(DbHandle db) : db_(std::move(db)) {}
  // Rolls back any open transaction before db_ closes the handle.
  ~SqliteConnection() override { Rollback(); }

  Dialect dialect() const override { return Dialect::Sqlite; }

  ResultSet Run(const std::string& sql, const std::vector<BoundParam>& params) override {
    StmtHandle stmt = PrepareStatement(db_.get(), sql);
    return RunPrepared(db_.get(), stmt.get(), params);
  }

  std::unique_ptr<PreparedStatement> Prepare(const std::string& sql) override {
    return std::make_unique<SqlitePrepared>(db_.get(), PrepareStatement(db_.get(), sql));
  }

  // IMMEDIATE: the write lock is taken at the start (waiting up to the busy
  // time-out), so the transaction cannot fail halfway for want of it.
  void BeginTransaction() override { Exec(db_.get(), "BEGIN IMMEDIATE"); }
  void Commit() override { Exec(db_.get(), "COMMIT"); }
  void Rollback() noexcept override {
    // Autocommit off means a transaction is open. ROLLBACK's own result is ignored so that this
    // can stay noexcept.
    if (sqlite3_get_autocommit(db_.get()) == 0) {
      sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }

 private:
  DbHandle db_;
};

}  // namespace

std::unique_ptr<BackendConnection> OpenSqlite(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Wrapped before the check because SQLite may return a handle even when the open fails, and that
  // handle must still be closed. Its message is used when present, else the generic text for rc.
  // Without SQLITE_OPEN_CREATE, a missing file fails here and is not created.
  DbHandle db(raw);
  if (rc != SQLITE_OK) {
    throw DatabaseError(std::string(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)) + ": " +
                        path);
  }
  sqlite3_extended_result_codes(db.get(), 1);
  // Lets a statement wait up to kSqliteBusyTimeoutMs for a lock held by another writer before it
  // fails with SQLITE_BUSY.
  sqlite3_busy_timeout(db.get(), kSqliteBusyTimeoutMs);
  // Reading the journal mode also proves the file is a database.
  Exec(db.get(), "PRAGMA journal_mode=WAL");
  Exec(db.get(), "PRAGMA synchronous=NORMAL");
  return std::make_unique<SqliteConnection>(std::move(db));
}

}  // namespace pontalis::db
