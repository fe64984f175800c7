#include "status/ActiveClocks.h"

namespace pontalis::status {
namespace {

// Opens the connection for one read unless it is open already.
class OpenForRead {
 public:
  explicit OpenForRead(db::Connection& connection)
      : connection_(connection), opened_here_(!connection.Connected()) {
    if (opened_here_) connection_.Open();
  }
  ~OpenForRead() {
    if (opened_here_) connection_.Close();
  }
  OpenForRead(const OpenForRead&) = delete;
  OpenForRead& operator=(const OpenForRead&) = delete;

 private:
  db::Connection& connection_;
  bool opened_here_;
};

}  // namespace

std::vector<ClockTarget> ReadActiveClocks(TdmPrincipal& dm) {
  std::vector<ClockTarget> clocks;
  OpenForRead open(dm.Conexao);
  db::Query& query = dm.sqlEquipamentosAtivos;
  query.Close();
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) {
    clocks.push_back(
        {query.FieldByName("MODELO").AsString(), query.FieldByName("NUMERO_SERIE").AsString(),
         query.FieldByName("ENDERECO_IP").AsString(), query.FieldByName("PORTA").AsString()});
  }
  query.Close();
  return clocks;
}

}  // namespace pontalis::status
