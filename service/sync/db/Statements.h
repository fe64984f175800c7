#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sync/db/Backend.h"
#include "sync/db/Value.h"

namespace pontalis::db {

// The seven statements of the database module, by component name.
enum class StatementId {
  sqlFuncionario,
  sqlDelRepFunc,
  sqlEquipamentosAtivos,
  sqlMaximoNSR,
  qrChecaNsrExiste,
  SqlInsertRepMovimentacao,
  qrGetDescModelo,
};

struct ParamDecl {
  const char* name;
  DataType type;
};

// A text result column that the dataset reads as at most `size` characters.
struct FieldSize {
  const char* name;
  std::size_t size;
};

// One statement: its parameters (in order), the sizes of its text result
// columns, and its text in each dialect. All texts take the same ":Name"
// parameters and return the same columns.
struct StatementDef {
  const char* component;
  std::vector<ParamDecl> params;
  std::vector<FieldSize> field_sizes;
  std::string sql_server;
  std::string postgresql;
  std::string sqlite;

  const std::string& Text(Dialect dialect) const;
};

const StatementDef& Definition(StatementId id);

// What every new connection of the dialect runs before anything else.
// SQL Server: dates as DD/MM/YYYY whatever the login's language, and
// XACT_ABORT off whatever the login or the server set, so that a refused
// row (a unique key) ends that statement alone and not the transaction
// around it.
std::vector<std::string> SessionSetupSql(Dialect dialect);

}  // namespace pontalis::db
