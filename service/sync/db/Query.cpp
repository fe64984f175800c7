/*
 * Query ties one fixed statement definition to a Connection and keeps the parameter values in an
 * array parallel to the definition's parameter list, matched by name without regard to case. Each
 * run acquires the backend, picks the dialect's text, rewrites named markers into positional ones,
 * binds values in marker order, and cuts the text columns listed in the definition's field sizes.
 * Open keeps the rows and holds the connection until Close. ExecSQL, and any run that fails,
 * release the connection when it is idle.
 */
#include "sync/db/Query.h"

#include "sync/db/DatabaseError.h"
#include "sync/db/NamedParameters.h"

namespace pontalis::db {
namespace {

// Cuts UTF-8 text after `limit` characters (code points).
void TruncateChars(std::string& text, std::size_t limit) {
  // Counts only lead bytes and skips continuation bytes (10xxxxxx), so the cut falls on the lead
  // byte of character limit+1. Example: "ação" with limit 2 counts a, then ç, then meets ã at byte
  // 3 and resizes the text to 3 bytes, giving "aç". Text with no more than limit characters is
  // left whole.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == limit) {
      text.resize(i);
      return;
    }
  }
}

}  // namespace

Query::Query(Connection& connection, StatementId id)
    : connection_(connection), definition_(Definition(id)), params_(definition_.params.size()) {
  connection_.Attach(this);
}

Query::~Query() {
  Close();
  connection_.Detach(this);
}

void Query::SetParam(const std::string& name, Value value) {
  for (std::size_t i = 0; i < definition_.params.size(); ++i) {
    if (SameName(definition_.params[i].name, name)) {
      params_[i] = std::move(value);
      return;
    }
  }
  throw DatabaseError(std::string(definition_.component) + ": parâmetro " + name +
                      " não encontrado");
}

const Value& Query::Param(const std::string& name) const {
  for (std::size_t i = 0; i < definition_.params.size(); ++i) {
    if (SameName(definition_.params[i].name, name)) return params_[i];
  }
  throw DatabaseError(std::string(definition_.component) + ": parâmetro " + name +
                      " não encontrado");
}

ResultSet Query::RunStatement() {
  BackendConnection& backend = connection_.Acquire();
  // Each entry in positional.names gets its own bound value, so a name listed twice is bound
  // twice, in the same order as its markers.
  const PositionalSql positional = ToPositional(definition_.Text(backend.dialect()));
  std::vector<BoundParam> bound;
  bound.reserve(positional.names.size());
  for (const std::string& name : positional.names) {
    bool found = false;
    for (std::size_t i = 0; i < definition_.params.size() && !found; ++i) {
      if (SameName(definition_.params[i].name, name)) {
        bound.push_back({definition_.params[i].type, params_[i]});
        found = true;
      }
    }
    if (!found) throw DatabaseError(std::string(definition_.component) + ": parâmetro " + name);
  }
  ResultSet result = backend.Run(positional.sql, bound);
  // A configured field that the result lacks is skipped, and so is any value whose Text() is null.
  // Example: for sqlFuncionario, NOME is cut to 50 characters.
  for (const FieldSize& field : definition_.field_sizes) {
    const auto column = result.ColumnIndex(field.name);
    if (!column) continue;
    for (auto& row : result.rows) {
      const std::string* text = row[*column].Text();
      if (text == nullptr) continue;
      std::string cut = *text;
      TruncateChars(cut, field.size);
      row[*column] = Value(std::move(cut));
    }
  }
  return result;
}

// Close comes first so that a rerun does not Hold twice. Hold happens only after a successful run,
// which keeps it paired with the Unhold in Close.
void Query::Open() {
  Close();
  try {
    result_ = RunStatement();
  } catch (...) {
    connection_.ReleaseIfIdle();
    throw;
  }
  connection_.Hold();
  active_ = true;
  row_ = 0;
}

void Query::ExecSQL() {
  Close();
  try {
    RunStatement();
  } catch (...) {
    connection_.ReleaseIfIdle();
    throw;
  }
  connection_.ReleaseIfIdle();
}

void Query::Close() noexcept {
  if (!active_) return;
  active_ = false;
  result_ = ResultSet{};
  row_ = 0;
  connection_.Unhold();
}

const Value& Query::FieldByName(const std::string& name) const {
  if (!active_) throw DatabaseError(std::string(definition_.component) + ": consulta fechada");
  if (Eof()) throw DatabaseError(std::string(definition_.component) + ": sem registro atual");
  const auto column = result_.ColumnIndex(name);
  if (!column) {
    throw DatabaseError(std::string(definition_.component) + ": campo " + name + " não encontrado");
  }
  return result_.rows[row_][*column];
}

}  // namespace pontalis::db
