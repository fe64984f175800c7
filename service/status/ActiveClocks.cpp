/*
 * Reads the active clocks through the data module's own clock query, and maps them to the targets
 * the clock-time functions take. OpenForWork opens the shared connection for one piece of work and
 * closes it on scope exit only if it opened it itself. Work that finds the connection already open
 * therefore leaves it open.
 */
#include "status/ActiveClocks.h"

namespace pontalis::status {

OpenForWork::OpenForWork(db::Connection& connection)
    : connection_(connection), opened_here_(!connection.Connected()) {
  if (opened_here_) connection_.Open();
}

OpenForWork::~OpenForWork() {
  if (opened_here_) connection_.Close();
}

std::vector<ActiveClock> ReadActiveClocks(TdmPrincipal& dm) {
  std::vector<ActiveClock> clocks;
  OpenForWork open(dm.Conexao);
  db::Query& query = dm.sqlEquipamentosAtivos;
  // Closing first makes Open run the query again even if an earlier caller left it open, so the
  // rows are current.
  query.Close();
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) {
    clocks.push_back({query.FieldByName("ENDERECO_IP").AsString(),
                      query.FieldByName("MODELO").AsString(),
                      query.FieldByName("NUMERO_SERIE").AsString(),
                      static_cast<int>(query.FieldByName("ID_MODELO").AsInteger()),
                      query.FieldByName("PORTA").AsString()});
  }
  query.Close();
  return clocks;
}

std::vector<ClockTarget> ClockTargets(const std::vector<ActiveClock>& clocks) {
  std::vector<ClockTarget> targets;
  for (const ActiveClock& c : clocks) {
    // Fields are given in ClockTarget's order: model, serial, IP address, port.
    targets.push_back({c.modelo, c.numero_serie, c.endereco_ip, c.porta});
  }
  return targets;
}

}  // namespace pontalis::status
