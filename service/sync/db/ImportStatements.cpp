/*
 * Builds the text and the parameter list of a multi-row insert into REP_MOVIMENTACAO, with seven
 * "?" per row in the column order of kInsertHead and the date handled per dialect.
 * InsertPunchesSql and InsertPunchesParams must be called with the same dialect and row count so
 * that placeholders and values line up. RowsPerInsert gives a batch size that a caller can use for
 * both.
 */
#include "sync/db/ImportStatements.h"

#include "sync/db/Value.h"

namespace pontalis::db {
namespace {

constexpr const char* kInsertHead =
    "INSERT INTO REP_MOVIMENTACAO(NSR,DATA_MARCACAO,HORA_GRAVACAO,PIS,NUMERO_SERIE,ID_MODELO,"
    "MOVIMENTO) VALUES ";

// One row's values; the date goes in as the module's own insert converts
// it: SQL Server with the session's dmy date format, PostgreSQL with
// to_date, SQLite as YYYY-MM-DD text made here.
const char* RowValues(Dialect dialect) {
  // SQLite leaves the switch and gets plain placeholders, because IsoDate converts its date
  // instead.
  switch (dialect) {
    case Dialect::SqlServer:
      // Style 103 is SQL Server's dd/mm/yyyy format.
      return "(?,convert(varchar(15),?,103),?,?,?,?,?)";
    case Dialect::PostgreSql:
      return "(?,to_date(?,'DD/MM/YYYY'),?,?,?,?,?)";
    case Dialect::Sqlite:
      break;
  }
  return "(?,?,?,?,?,?,?)";
}

void Add(std::vector<BoundParam>& params, DataType type, Value value) {
  BoundParam& param = params.emplace_back();
  param.type = type;
  param.value = std::move(value);
}

std::string IsoDate(const std::string& ddmmyyyy) {
  // DD/MM/YYYY, checked before it gets here.
  return ddmmyyyy.substr(6, 4) + "-" + ddmmyyyy.substr(3, 2) + "-" + ddmmyyyy.substr(0, 2);
}

}  // namespace

std::string StoredNsrsInRangeSql() {
  return "SELECT NSR FROM REP_MOVIMENTACAO WHERE NUMERO_SERIE=? AND NSR BETWEEN ? AND ?";
}

std::string InsertPunchesSql(Dialect dialect, std::size_t rows) {
  std::string sql = kInsertHead;
  for (std::size_t i = 0; i < rows; ++i) {
    // Row groups are separated by commas, so two SQLite rows give "VALUES
    // (?,?,?,?,?,?,?),(?,?,?,?,?,?,?)".
    if (i > 0) sql += ",";
    sql += RowValues(dialect);
  }
  if (dialect == Dialect::PostgreSql) sql += " ON CONFLICT DO NOTHING";
  return sql;
}

std::vector<BoundParam> InsertPunchesParams(Dialect dialect, const std::vector<PunchRow>& rows,
                                            std::size_t first, std::size_t count,
                                            const std::string& numero_serie, int id_modelo) {
  std::vector<BoundParam> params;
  params.reserve(count * 7);
  // The loop stops at whichever comes first: count rows from first, or the end of rows.
  for (std::size_t i = first; i < first + count && i < rows.size(); ++i) {
    const PunchRow& row = rows[i];
    Add(params, DataType::Text, Value(row.nsr));
    // Only SQLite gets ISO text here; the other dialects convert the DD/MM/YYYY text in SQL.
    Add(params, DataType::Text,
        Value(dialect == Dialect::Sqlite ? IsoDate(row.date_text) : row.date_text));
    Add(params, DataType::DateTime, Value(TimeOnBaseDay(row.hour, row.minute)));
    Add(params, DataType::Text, Value(row.pis));
    Add(params, DataType::Text, Value(numero_serie));
    Add(params, DataType::Integer, Value(id_modelo));
    // MOVIMENTO always gets the original DD/MM/YYYY text, in every dialect.
    Add(params, DataType::Text, Value(row.date_text));
  }
  return params;
}

std::size_t RowsPerInsert(Dialect dialect) {
  // Each row takes seven parameters, so SQL Server's 250 rows stay under its 2100 limit and
  // SQLite's 100 rows take 700.
  switch (dialect) {
    case Dialect::SqlServer:
      return 250;  // 1750 parameters
    case Dialect::PostgreSql:
      return 500;
    case Dialect::Sqlite:
      break;
  }
  return 100;
}

}  // namespace pontalis::db
