#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sync/db/Backend.h"

namespace pontalis::db {

// The batched import's own statements, beside the module's seven: they
// store what SqlInsertRepMovimentacao stores, many rows per statement.

// One row of REP_MOVIMENTACAO as the import writes it.
struct PunchRow {
  std::string nsr;        // nine digits
  std::string date_text;  // DD/MM/YYYY, also MOVIMENTO
  int hour = 0;
  int minute = 0;
  std::string pis;
};

// The stored NSRs of a serial number between two NSR texts (both ends
// included); parameters: serial number, lowest, highest. Column NSR.
std::string StoredNsrsInRangeSql();

// Rows whose insert statement takes `rows` rows at once. On PostgreSQL a row
// that a unique key refuses is passed over (the count of rows affected
// tells how many went in); elsewhere the statement fails as a whole.
std::string InsertPunchesSql(Dialect dialect, std::size_t rows);

// The parameters of InsertPunchesSql for these rows, in order.
std::vector<BoundParam> InsertPunchesParams(Dialect dialect, const std::vector<PunchRow>& rows,
                                            std::size_t first, std::size_t count,
                                            const std::string& numero_serie, int id_modelo);

// How many rows one insert statement carries on this dialect: SQL Server
// takes at most 2100 parameters in a statement.
std::size_t RowsPerInsert(Dialect dialect);

}  // namespace pontalis::db
