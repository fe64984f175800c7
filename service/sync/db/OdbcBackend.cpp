/*
 * Implements the backend connection over the ODBC wide-character API. OdbcConnection owns the
 * environment and connection handles, connects without prompting, works out the dialect from the
 * names the driver reports and runs that dialect's session setup. Each statement is an
 * OdbcPrepared, whose Run binds the parameters into buffers that live until execution. It then
 * executes, reads the whole result into a ResultSet, closes the cursor and unbinds. A failing call
 * becomes a DatabaseError built from the handle's diagnostic records and classified by SQLSTATE,
 * native code or message text.
 */
#include "sync/db/OdbcBackend.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

#include "platform/Utf16.h"
#include "sync/db/DatabaseError.h"
#include "sync/db/OdbcHeaders.h"
#include "sync/db/Statements.h"

namespace pontalis::db {
namespace {

// The conversions copy char16_t units straight into SQLWCHAR, which works only when both have the
// same size.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters must be UTF-16 units");

using WideText = std::vector<SQLWCHAR>;

// UTF-8 to NUL-terminated ODBC wide text.
WideText Wide(const std::string& text) {
  const std::u16string units = Utf8ToUtf16(text);
  WideText out(units.begin(), units.end());
  // The terminator is counted in size(), so callers pass size() - 1 as the length.
  out.push_back(0);
  return out;
}

std::string Narrow(const SQLWCHAR* units, std::size_t count) {
  std::u16string text(count, u'\0');
  // Units are copied one at a time because SQLWCHAR need not be the same type as char16_t.
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(units[i]);
  return Utf16ToUtf8(text);
}

// Owns one ODBC handle and frees it.
class Handle {
 public:
  Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    // On failure the constructor throws, so no Handle exists and nothing is freed.
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_))) {
      handle_ = SQL_NULL_HANDLE;
      throw DatabaseError("não foi possível alocar recurso ODBC");
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
  }
  SQLHANDLE get() const { return handle_; }
  // The type goes with the handle to SQLGetDiagRecW and SQLFreeHandle, which need both.
  SQLSMALLINT type() const { return type_; }

 private:
  SQLSMALLINT type_;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// Whether a driver's message says the session is gone: PostgreSQL's driver
// reports a session the server ended ("FATAL:  terminating connection ...")
// or a server that went away under the general state HY000.
bool MentionsLostSession(const std::string& message) {
  // Matching runs on an ASCII-lowercased copy, so the phrases match in any case.
  std::string lower;
  for (char c : message)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const char* sign : {"fatal:", "server closed the connection", "no connection to the server",
                           "could not send data to server", "could not receive data from server",
                           "connection has been closed", "communication link failure"}) {
    // One phrase anywhere in the message is enough.
    if (lower.find(sign) != std::string::npos) return true;
  }
  return false;
}

bool MentionsUniqueKey(const std::string& message) {
  std::string lower;
  for (char c : message)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // "unique" matches any message that uses the word, for example one that names a unique index.
  return lower.find("duplicate key") != std::string::npos ||
         lower.find("unique") != std::string::npos;
}

// What one diagnostic record says about the kind of failure.
DatabaseFailure FailureOf(const std::string& state, SQLINTEGER native, const std::string& message) {
  // SQL Server: 2627 unique constraint, 2601 unique index.
  if (state == "23505" || native == 2627 || native == 2601) {
    return DatabaseFailure::kUniqueViolation;
  }
  // 23000 is the general integrity-violation state, so it counts as a unique violation only when
  // the message says so; a foreign key failure, for example, falls through.
  if (state == "23000" && MentionsUniqueKey(message)) return DatabaseFailure::kUniqueViolation;
  // HYT00 is a statement time-out and HYT01 a connection time-out; both report kTimeout.
  if (state == "HYT00" || state == "HYT01" || state == "57014") return DatabaseFailure::kTimeout;
  // Class 08 covers every connection exception, such as 08S01, and the message check catches
  // drivers that report a lost session under another state.
  if (state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03" ||
      MentionsLostSession(message)) {
    return DatabaseFailure::kConnection;
  }
  return DatabaseFailure::kOther;
}

// The driver's diagnostic records, "[SQLSTATE] message" each, as one error.
DatabaseError Diagnostics(const Handle& handle) {
  std::string text;
  DatabaseFailure failure = DatabaseFailure::kOther;
  // At most eight records are read, and the loop stops at the first record the driver cannot
  // return, normally the one past the last.
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    // Holds the five SQLSTATE characters plus the terminator.
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        SQLGetDiagRecW(handle.type(), handle.get(), record, state, &native, message,
                       static_cast<SQLSMALLINT>(std::size(message)), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    // The reported length is the full message length even when the message was cut to the buffer,
    // so it is clamped to the 1023 units actually held; a negative length counts as 0.
    const auto used = static_cast<std::size_t>(
        std::clamp<SQLSMALLINT>(length, 0, static_cast<SQLSMALLINT>(std::size(message) - 1)));
    const std::string state_text = Narrow(state, 5);
    const std::string message_text = Narrow(message, used);
    // The first record that classifies decides the failure, and later records only add text.
    if (failure == DatabaseFailure::kOther) failure = FailureOf(state_text, native, message_text);
    // Records are joined by spaces, as in "[08S01] msg [HY000] msg2".
    if (!text.empty()) text += " ";
    text += '[';
    text += state_text;
    text += "] ";
    text += message_text;
  }
  // With no readable record the error falls back to kOther with a fixed text.
  if (text.empty()) return DatabaseError("erro ODBC sem diagnóstico");
  return DatabaseError(text, failure);
}

void Check(SQLRETURN rc, const Handle& handle) {
  // Diagnostics are read from the same handle the failing call used, which is where the driver
  // posts them.
  if (!SQL_SUCCEEDED(rc)) throw Diagnostics(handle);
}

void SetStatementTimeout(const Handle& stmt, int seconds) {
  // Zero or a negative value leaves the driver's default, so the statement runs with no time-out.
  if (seconds <= 0) return;
  // A driver without time-outs answers with a warning or an error; the
  // statement then runs without one, as it did before.
  SQLSetStmtAttrW(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                  reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(seconds)), 0);
}

// Buffers of one bound parameter; they must stay where they are until the
// statement has run.
struct ParamBuffer {
  // A wide copy of a Text value, terminator included, whose data pointer is what the driver reads.
  WideText text;
  SQLINTEGER int32 = 0;
  SQLBIGINT int64 = 0;
  SQLDOUBLE real = 0;
  SQL_TIMESTAMP_STRUCT timestamp{};
  // At execution the driver reads from here the value's byte length, or SQL_NULL_DATA.
  SQLLEN indicator = 0;
};

void BindParam(const Handle& stmt, SQLUSMALLINT index, const BoundParam& param, ParamBuffer& buf) {
  // Text is the default, so these values apply unless a case below changes them.
  SQLSMALLINT c_type = SQL_C_WCHAR;
  SQLSMALLINT sql_type = SQL_WVARCHAR;
  SQLULEN size = 1;
  SQLSMALLINT digits = 0;
  SQLPOINTER data = nullptr;
  SQLLEN capacity = 0;
  // A null value is still bound with its declared type; only the indicator marks it as null.
  const bool null = param.value.IsNull();
  switch (param.type) {
    case DataType::Integer: {
      const std::int64_t v = null ? 0 : param.value.AsInteger();
      // Values that fit in 32 bits bind as INTEGER and others as BIGINT; 3000000000 binds as
      // BIGINT.
      if (v >= INT32_MIN && v <= INT32_MAX) {
        c_type = SQL_C_SLONG, sql_type = SQL_INTEGER, size = 10;
        buf.int32 = static_cast<SQLINTEGER>(v);
        data = &buf.int32;
      } else {
        c_type = SQL_C_SBIGINT, sql_type = SQL_BIGINT, size = 19;
        buf.int64 = static_cast<SQLBIGINT>(v);
        data = &buf.int64;
      }
      break;
    }
    case DataType::Real:
      c_type = SQL_C_DOUBLE, sql_type = SQL_DOUBLE, size = 15;
      buf.real = null ? 0 : param.value.AsReal();
      data = &buf.real;
      break;
    case DataType::DateTime: {
      // Column size 23 has 3 fractional digits, but the fraction is left at zero, so a time binds
      // to the second.
      c_type = SQL_C_TYPE_TIMESTAMP, sql_type = SQL_TYPE_TIMESTAMP, size = 23, digits = 3;
      // A null keeps the zeroed struct.
      if (!null) {
        const DateTime t = param.value.AsDateTime();
        buf.timestamp.year = static_cast<SQLSMALLINT>(t.year);
        buf.timestamp.month = static_cast<SQLUSMALLINT>(t.month);
        buf.timestamp.day = static_cast<SQLUSMALLINT>(t.day);
        buf.timestamp.hour = static_cast<SQLUSMALLINT>(t.hour);
        buf.timestamp.minute = static_cast<SQLUSMALLINT>(t.minute);
        buf.timestamp.second = static_cast<SQLUSMALLINT>(t.second);
      }
      data = &buf.timestamp;
      break;
    }
    case DataType::Text: {
      // A null Text binds as an empty buffer, and the indicator is set to null below.
      buf.text = Wide(null ? std::string() : param.value.AsString());
      const std::size_t units = buf.text.size() - 1;
      // The limit keeps the byte count, two per unit, within 32-bit range for the lengths below.
      if (units > static_cast<std::size_t>(INT32_MAX / 2))
        throw DatabaseError("texto longo demais");
      // Long texts must go as long data for SQL Server's 4000-unit limit.
      sql_type = units > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      // An empty text still declares a column size of 1.
      size = std::max<std::size_t>(units, 1);
      data = buf.text.data();
      capacity = static_cast<SQLLEN>(buf.text.size() * sizeof(SQLWCHAR));
      // The indicator is the byte length without the terminator, so "abc" gives 6.
      buf.indicator = static_cast<SQLLEN>(units * sizeof(SQLWCHAR));
      break;
    }
  }
  // Set after the switch so it overrides the text length.
  if (null) buf.indicator = SQL_NULL_DATA;
  // ODBC parameter numbers start at 1, and the buffer addresses handed over here must stay valid
  // until the statement executes.
  Check(SQLBindParameter(stmt.get(), index, SQL_PARAM_INPUT, c_type, sql_type, size, digits, data,
                         capacity, &buf.indicator),
        stmt);
}

bool IsIntegerType(SQLSMALLINT type, SQLSMALLINT digits) {
  switch (type) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_BIT:
      return true;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      // NUMERIC and DECIMAL count as integers only with zero scale, as in NUMERIC(9,0);
      // NUMERIC(9,2) falls to IsRealType, which FetchValue checks second.
      return digits == 0;
    default:
      return false;
  }
}

bool IsRealType(SQLSMALLINT type) {
  return type == SQL_REAL || type == SQL_FLOAT || type == SQL_DOUBLE || type == SQL_NUMERIC ||
         type == SQL_DECIMAL;
}

// Reads text of any length in pieces.
Value FetchText(const Handle& stmt, SQLUSMALLINT column) {
  // Each call fills at most 1023 units, because the driver ends every piece with a terminator.
  SQLWCHAR piece[1024];
  std::u16string text;
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc =
        SQLGetData(stmt.get(), column, SQL_C_WCHAR, piece, sizeof piece, &indicator);
    // SQL_NO_DATA comes once every piece has been read.
    if (rc == SQL_NO_DATA) break;
    Check(rc, stmt);
    if (indicator == SQL_NULL_DATA) return Value();
    const std::size_t room = std::size(piece) - 1;
    std::size_t units = room;
    // The indicator gives the bytes still to come, or SQL_NO_TOTAL when that is unknown. With 3000
    // units left, the calls read 1023, 1023 and 954 units, and only the last returns SQL_SUCCESS.
    if (indicator != SQL_NO_TOTAL && indicator >= 0) {
      units = std::min(room, static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR));
    }
    for (std::size_t i = 0; i < units; ++i) text.push_back(static_cast<char16_t>(piece[i]));
    if (rc == SQL_SUCCESS) break;  // SQL_SUCCESS_WITH_INFO: more to come
  }
  return Value(Utf16ToUtf8(text));
}

// The column's SQL type decides the C type it is read as, and anything not integer, real or
// timestamp, such as a date-only column, is read as text.
Value FetchValue(const Handle& stmt, SQLUSMALLINT column, SQLSMALLINT type, SQLSMALLINT digits) {
  SQLLEN indicator = 0;
  if (IsIntegerType(type, digits)) {
    SQLBIGINT v = 0;
    Check(SQLGetData(stmt.get(), column, SQL_C_SBIGINT, &v, sizeof v, &indicator), stmt);
    return indicator == SQL_NULL_DATA ? Value() : Value(static_cast<std::int64_t>(v));
  }
  if (IsRealType(type)) {
    SQLDOUBLE v = 0;
    Check(SQLGetData(stmt.get(), column, SQL_C_DOUBLE, &v, sizeof v, &indicator), stmt);
    return indicator == SQL_NULL_DATA ? Value() : Value(static_cast<double>(v));
  }
  if (type == SQL_TYPE_TIMESTAMP || type == SQL_DATETIME) {
    SQL_TIMESTAMP_STRUCT t{};
    Check(SQLGetData(stmt.get(), column, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator), stmt);
    if (indicator == SQL_NULL_DATA) return Value();
    // Fractional seconds are dropped.
    return Value(DateTime{t.year, t.month, t.day, t.hour, t.minute, t.second});
  }
  return FetchText(stmt, column);
}

// One statement handle, prepared once; each run binds fresh parameters.
class OdbcPrepared : public PreparedStatement {
 public:
  // The statement is prepared on the connection handle, so that connection must outlive it; the
  // time-out is set before preparing.
  OdbcPrepared(const Handle& dbc, const std::string& sql, int timeout_seconds)
      : stmt_(SQL_HANDLE_STMT, dbc.get()) {
    SetStatementTimeout(stmt_, timeout_seconds);
    WideText text = Wide(sql);
    // The length passed to SQLPrepareW is a 32-bit count of units.
    if (text.size() - 1 > static_cast<std::size_t>(INT32_MAX))
      throw DatabaseError("comando longo demais");
    Check(SQLPrepareW(stmt_.get(), text.data(), static_cast<SQLINTEGER>(text.size() - 1)), stmt_);
  }

  ResultSet Run(const std::vector<BoundParam>& params) override {
    // Reset first so that a failed run reports -1.
    rows_affected_ = -1;
    // The guard closes the cursor and unbinds the parameters when Run returns or throws, after
    // FetchAll has read every row, so the same handle can run again.
    struct Close {
      const Handle& stmt;
      ~Close() {
        SQLFreeStmt(stmt.get(), SQL_CLOSE);
        SQLFreeStmt(stmt.get(), SQL_RESET_PARAMS);
      }
    } close{stmt_};
    // All buffers exist before binding, because growing the vector afterwards would move them away
    // from the addresses the driver holds.
    std::vector<ParamBuffer> buffers(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      BindParam(stmt_, static_cast<SQLUSMALLINT>(i + 1), params[i], buffers[i]);
    }
    const SQLRETURN rc = SQLExecute(stmt_.get());
    // SQL_NO_DATA from SQLExecute, as for an update or delete that matched no row, is not an
    // error.
    if (rc != SQL_NO_DATA) Check(rc, stmt_);
    SQLLEN count = -1;
    // Drivers may report -1 here for a query that returns rows.
    if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(stmt_.get(), &count))) {
      rows_affected_ = count;
    } else if (rc == SQL_NO_DATA) {
      rows_affected_ = 0;
    }
    return FetchAll();
  }

  long long RowsAffected() const override { return rows_affected_; }

 private:
  ResultSet FetchAll() {
    const Handle& stmt = stmt_;
    ResultSet result;
    SQLSMALLINT columns = 0;
    // A statement without result columns, such as an insert, gives an empty ResultSet.
    Check(SQLNumResultCols(stmt.get(), &columns), stmt);
    if (columns <= 0) return result;
    std::vector<SQLSMALLINT> types(static_cast<std::size_t>(columns));
    std::vector<SQLSMALLINT> digits(static_cast<std::size_t>(columns));
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
      SQLWCHAR name[256] = {};
      SQLSMALLINT name_length = 0;
      SQLULEN size = 0;
      SQLSMALLINT nullable = 0;
      Check(SQLDescribeColW(stmt.get(), static_cast<SQLUSMALLINT>(c), name,
                            static_cast<SQLSMALLINT>(std::size(name)), &name_length,
                            &types[static_cast<std::size_t>(c - 1)], &size,
                            &digits[static_cast<std::size_t>(c - 1)], &nullable),
            stmt);
      // The same clamp as in Diagnostics, for names longer than 255 units.
      const auto used = static_cast<std::size_t>(
          std::clamp<SQLSMALLINT>(name_length, 0, static_cast<SQLSMALLINT>(std::size(name) - 1)));
      result.columns.push_back(Narrow(name, used));
    }
    for (;;) {
      const SQLRETURN fetched = SQLFetch(stmt.get());
      if (fetched == SQL_NO_DATA) break;
      // Any other failed fetch throws, and the rows read so far are discarded with the local
      // result.
      Check(fetched, stmt);
      auto& row = result.rows.emplace_back();
      for (SQLSMALLINT c = 1; c <= columns; ++c) {
        const auto i = static_cast<std::size_t>(c - 1);
        // Columns are read left to right, the order in which SQLGetData is generally required to
        // run.
        row.push_back(FetchValue(stmt, static_cast<SQLUSMALLINT>(c), types[i], digits[i]));
      }
    }
    return result;
  }

  Handle stmt_;
  long long rows_affected_ = -1;
};

class OdbcConnection : public BackendConnection {
 public:
  // Members initialise in declaration order: env_ comes first, and InitEnv sets ODBC 3 on it
  // before dbc_ is allocated from it.
  OdbcConnection(const std::string& connection_string, const OdbcTimeouts& timeouts)
      : env_(SQL_HANDLE_ENV, SQL_NULL_HANDLE),
        dbc_(SQL_HANDLE_DBC, InitEnv(env_)),
        query_timeout_seconds_(timeouts.query_seconds) {
    // The results of these two calls are not checked, so a driver that refuses an attribute keeps
    // its own value.
    SQLSetConnectAttrW(
        dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(timeouts.login_seconds)), 0);
    // Requests other than statements (commits, catalog calls) wait no longer
    // than a login.
    SQLSetConnectAttrW(
        dbc_.get(), SQL_ATTR_CONNECTION_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(timeouts.login_seconds)), 0);
    WideText text = Wide(connection_string);
    // The length parameter of SQLDriverConnectW is a SQLSMALLINT.
    if (text.size() - 1 > SHRT_MAX) throw DatabaseError("cadeia de conexão longa demais");
    SQLSMALLINT out_length = 0;
    // With no window handle and SQL_DRIVER_NOPROMPT, a missing setting makes the connect fail
    // instead of opening a dialog.
    Check(SQLDriverConnectW(dbc_.get(), nullptr, text.data(),
                            static_cast<SQLSMALLINT>(text.size() - 1), nullptr, 0, &out_length,
                            SQL_DRIVER_NOPROMPT),
          dbc_);
    // Set only after the connect succeeds, so the destructor never disconnects a handle that was
    // not connected.
    connected_ = true;
    // The DBMS name is preferred, the driver name is the fallback, and if both are empty
    // DialectForOdbcName gives SqlServer.
    std::string name = Info(SQL_DBMS_NAME);
    if (name.empty()) name = Info(SQL_DRIVER_NAME);
    dialect_ = DialectForOdbcName(name);
    // Each setting runs as its own statement without parameters, and a failing one throws out of
    // the constructor.
    for (const std::string& setting : SessionSetupSql(dialect_)) Run(setting, {});
  }

  ~OdbcConnection() override {
    if (!connected_) return;
    // An open transaction is rolled back before disconnecting.
    Rollback();
    SQLDisconnect(dbc_.get());
  }

  Dialect dialect() const override { return dialect_; }

  ResultSet Run(const std::string& sql, const std::vector<BoundParam>& params) override {
    // A temporary statement that is prepared, run and freed within this call.
    return OdbcPrepared(dbc_, sql, query_timeout_seconds_).Run(params);
  }

  std::unique_ptr<PreparedStatement> Prepare(const std::string& sql) override {
    // The caller owns the statement, which uses this connection's handle.
    return std::make_unique<OdbcPrepared>(dbc_, sql, query_timeout_seconds_);
  }

  void BeginTransaction() override {
    // ODBC has no begin call, so turning autocommit off starts the transaction; the flag is set
    // only once that has succeeded.
    SetAutocommit(false);
    in_transaction_ = true;
  }
  void Commit() override {
    // A failed commit throws with in_transaction_ still true, so a later Rollback still ends the
    // transaction.
    Check(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_COMMIT), dbc_);
    in_transaction_ = false;
    SetAutocommit(true);
  }
  void Rollback() noexcept override {
    if (!in_transaction_) return;
    // The flag is cleared first and the results go unchecked, because this runs from destructors
    // and must not throw.
    in_transaction_ = false;
    SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
    SQLSetConnectAttrW(dbc_.get(), SQL_ATTR_AUTOCOMMIT,
                       reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_AUTOCOMMIT_ON)),
                       0);
  }

 private:
  static SQLHANDLE InitEnv(const Handle& env) {
    // This must happen before any connection handle is allocated on this environment.
    Check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                        reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_OV_ODBC3)), 0),
          env);
    return env.get();
  }

  void SetAutocommit(bool on) {
    const auto value = static_cast<std::intptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
    Check(
        SQLSetConnectAttrW(dbc_.get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0),
        dbc_);
  }

  std::string Info(SQLUSMALLINT what) {
    SQLWCHAR buffer[256] = {};
    SQLSMALLINT bytes = 0;
    // The buffer size is passed in bytes, and the reply length also comes back in bytes.
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc_.get(), what, buffer, sizeof buffer, &bytes))) return {};
    // Bytes become units, clamped to the 255 units the buffer holds, so 20 bytes give 10 units.
    const std::size_t units = std::min<std::size_t>(
        static_cast<std::size_t>(std::max<SQLSMALLINT>(bytes, 0)) / sizeof(SQLWCHAR),
        std::size(buffer) - 1);
    return Narrow(buffer, units);
  }

  Handle env_;
  Handle dbc_;
  int query_timeout_seconds_ = 0;
  bool in_transaction_ = false;
  bool connected_ = false;
  // The constructor replaces this from the driver's names once the connection is up.
  Dialect dialect_ = Dialect::SqlServer;
};

}  // namespace

Dialect DialectForOdbcName(const std::string& dbms_or_driver) {
  // Matching is a case-insensitive substring search: "PostgreSQL" gives PostgreSql, and any
  // unmatched name, including an empty one, gives SqlServer.
  std::string name;
  for (char c : dbms_or_driver)
    name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (name.find("postgres") != std::string::npos || name.find("psqlodbc") != std::string::npos) {
    return Dialect::PostgreSql;
  }
  if (name.find("sqlite") != std::string::npos) return Dialect::Sqlite;
  return Dialect::SqlServer;
}

std::unique_ptr<BackendConnection> OpenOdbc(const std::string& connection_string,
                                            const OdbcTimeouts& timeouts) {
  // Connection failures surface as a DatabaseError thrown from the constructor.
  return std::make_unique<OdbcConnection>(connection_string, timeouts);
}

}  // namespace pontalis::db
