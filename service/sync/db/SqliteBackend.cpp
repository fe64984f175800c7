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

[[noreturn]] void Fail(sqlite3* db) {
  throw DatabaseError(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db);
}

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

class SqliteConnection : public BackendConnection {
 public:
  explicit SqliteConnection(DbHandle db) : db_(std::move(db)) {}

  Dialect dialect() const override { return Dialect::Sqlite; }

  ResultSet Run(const std::string& sql, const std::vector<BoundParam>& params) override {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
      Fail(db_.get());
    }
    StmtHandle stmt(raw);
    if (!stmt) throw DatabaseError("comando SQL vazio");
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt.get())) != params.size()) {
      throw DatabaseError("número de parâmetros não confere com o comando");
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      Bind(db_.get(), stmt.get(), static_cast<int>(i + 1), params[i]);
    }
    ResultSet result;
    const int columns = sqlite3_column_count(stmt.get());
    for (int c = 0; c < columns; ++c) {
      const char* name = sqlite3_column_name(stmt.get(), c);
      result.columns.emplace_back(name != nullptr ? name : "");
    }
    for (;;) {
      const int rc = sqlite3_step(stmt.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail(db_.get());
      auto& row = result.rows.emplace_back();
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) row.push_back(ColumnValue(stmt.get(), c));
    }
    return result;
  }

 private:
  DbHandle db_;
};

}  // namespace

std::unique_ptr<BackendConnection> OpenSqlite(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  DbHandle db(raw);
  if (rc != SQLITE_OK) {
    throw DatabaseError(std::string(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)) + ": " +
                        path);
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kSqliteBusyTimeoutMs);
  // Reading the journal mode also proves the file is a database.
  Exec(db.get(), "PRAGMA journal_mode=WAL");
  Exec(db.get(), "PRAGMA synchronous=NORMAL");
  return std::make_unique<SqliteConnection>(std::move(db));
}

}  // namespace pontalis::db
