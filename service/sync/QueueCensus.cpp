#include "sync/QueueCensus.h"

#include <cstddef>
#include <optional>

#include "sync/db/DatabaseError.h"

namespace pontalis {
namespace {

// The push's own join, row by row and turned around: a queue row whose
// address or employee number has no partner never comes out of it. The
// address is compared as stored, as the push compares it. The same text
// runs on every supported database.
constexpr const char* kStuckRows =
    "SELECT R.ID, R.ENDERECO_IP, R.COD_FUNC, R.ACAO, "
    "CASE WHEN EXISTS (SELECT 1 FROM REP_REDE D WHERE D.ENDERECO_IP = R.ENDERECO_IP) "
    "THEN 0 ELSE 1 END AS SEM_RELOGIO, "
    "CASE WHEN EXISTS (SELECT 1 FROM FUNCIONARIO F WHERE F.COD_FUNC = R.COD_FUNC) "
    "THEN 0 ELSE 1 END AS SEM_FUNCIONARIO "
    "FROM REP_FUNCIONARIO R "
    "WHERE NOT EXISTS (SELECT 1 FROM REP_REDE D WHERE D.ENDERECO_IP = R.ENDERECO_IP) "
    "OR NOT EXISTS (SELECT 1 FROM FUNCIONARIO F WHERE F.COD_FUNC = R.COD_FUNC) "
    "ORDER BY R.ID";

constexpr const char* kQueueRows = "SELECT COUNT(*) AS LINHAS FROM REP_FUNCIONARIO";

std::size_t Column(const db::ResultSet& rows, const char* name) {
  const std::optional<std::size_t> index = rows.ColumnIndex(name);
  if (!index) throw db::DatabaseError(std::string("coluna ausente: ") + name);
  return *index;
}

std::string Text(const db::Value& value) { return value.IsNull() ? "" : value.AsString(); }

}  // namespace

void CountQueue(db::Connection& connection, PushOutcome& outcome) {
  const db::ResultSet count = connection.Execute(kQueueRows);
  if (count.rows.empty()) throw db::DatabaseError("contagem da fila sem resposta");
  const long long rows = count.rows[0][Column(count, "LINHAS")].AsInteger();

  const db::ResultSet stuck = connection.Execute(kStuckRows);
  const std::size_t id = Column(stuck, "ID");
  const std::size_t ip = Column(stuck, "ENDERECO_IP");
  const std::size_t func = Column(stuck, "COD_FUNC");
  const std::size_t acao = Column(stuck, "ACAO");
  const std::size_t sem_relogio = Column(stuck, "SEM_RELOGIO");
  const std::size_t sem_funcionario = Column(stuck, "SEM_FUNCIONARIO");
  std::vector<StuckRow> listed;
  for (const auto& r : stuck.rows) {
    if (listed.size() >= PushOutcome::kStuckRowsListed) break;
    StuckRow row;
    row.id = r[id].IsNull() ? 0 : r[id].AsInteger();
    row.endereco_ip = Text(r[ip]);
    row.cod_func = Text(r[func]);
    row.acao = Text(r[acao]);
    row.sem_relogio = r[sem_relogio].AsInteger() != 0;
    row.sem_funcionario = r[sem_funcionario].AsInteger() != 0;
    listed.push_back(std::move(row));
  }
  outcome.queue_rows = rows;
  outcome.stuck_count = static_cast<long long>(stuck.rows.size());
  outcome.stuck = std::move(listed);
}

}  // namespace pontalis
