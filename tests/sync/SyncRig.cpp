#include "SyncRig.h"

#include <ctime>
#include <stdexcept>

#include "LoopbackPort.h"
#include "drivers/ComunicaRep.h"
#include "drivers/Vexor7100Functions.h"

namespace pontalis::test {

// dm's initializer may use log because members are built in declaration order and log comes first;
// the connection string reaches dm only in the body, after an empty one is replaced by the SQLite
// file's.
SyncRig::SyncRig(const std::string& connection, const std::string& connection_library)
    : connection_string(connection), dm(log, connection_library) {
  if (connection_string.empty()) {
    const std::filesystem::path file = dir.path() / "Pontalis.db";
    CreateSqliteDatabase(file);
    connection_string = SqliteConnectionString(file);
  }
  dm.Conexao.SetConnectionString(connection_string);
  dm.DiretorioArquivoPonto = (dir.path() / "ArquivoPonto").string();
  // One clock after another, in query order: these suites check each clock's
  // handling and the order of its lines; the parallel collection has its own.
  dm.Configuracao.collect_workers = 1;
  // A refused clock costs no time.
  rest.RetryPauseMs = 10;
  rest.Timeout = 2000;
  // trust and login are read each time a dispatcher is built, so a test may set them after
  // constructing the rig.
  dm.NovoComunicaRep = [this] {
    ComunicaRepSettings settings;
    settings.vexor7100 = LinkedVexor7100();
    settings.vx7100in_sdk = Vx7100InStandIn::Factory(sdk);
    settings.vx7100in.pausa_ms = 0;
    settings.idclass.waiting_ms = 2000;
    settings.idclass.afd_timeout_ms = 5000;
    // The drivers name their files by the second; each export here gets a
    // second of its own, so no file is overwritten by the next clock's.
    const auto next_second = [this] {
      // tm_mon counts from 0, so the date is 2024-06-20; tm_min stays 0, so file_second_ 61 gives
      // 01:00:01.
      std::tm t{};
      t.tm_year = 2024 - 1900;
      t.tm_mon = 5;
      t.tm_mday = 20;
      t.tm_hour = file_second_ / 60;
      t.tm_sec = file_second_ % 60;
      ++file_second_;
      return t;
    };
    settings.idclass.now = next_second;
    settings.vx7100in.now = next_second;
    settings.idclass.trust = trust;
    settings.idclass.login = login;
    return std::make_unique<TComunicaRep>(log, rest, std::move(settings));
  };
}

db::ResultSet SyncRig::Sql(const std::string& sql) { return dm.Conexao.Execute(sql); }

std::vector<std::string> SyncRig::Punches() {
  std::vector<std::string> rows;
  const db::ResultSet result =
      Sql("SELECT NSR, DATA_MARCACAO, HORA_GRAVACAO, PIS, NUMERO_SERIE, ID_MODELO, MOVIMENTO "
          "FROM REP_MOVIMENTACAO ORDER BY NUMERO_SERIE, NSR");
  for (const auto& row : result.rows) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text += "|";
      // DateTime columns print through ToIso, every other column as text.
      text += row[i].Is(db::DataType::DateTime) ? row[i].AsDateTime().ToIso() : row[i].AsString();
    }
    rows.push_back(text);
  }
  return rows;
}

std::int64_t SyncRig::Count(const std::string& table) {
  // The table name is pasted into the statement; the count comes from the only row's first column.
  return Sql("SELECT COUNT(*) AS N FROM " + table).rows.at(0).at(0).AsInteger();
}

std::vector<std::string> SyncRig::NsrsOf(const std::string& serie) {
  std::vector<std::string> nsrs;
  for (const auto& row :
       dm.Conexao
           .Execute("SELECT NSR FROM REP_MOVIMENTACAO WHERE NUMERO_SERIE=:S ORDER BY NSR",
                    {{"S", serie}})
           .rows) {
    nsrs.push_back(row[0].AsString());
  }
  return nsrs;
}

std::vector<std::string> SyncRig::LogLines() const {
  std::vector<std::string> lines;
  for (const auto& line : log.lines) lines.push_back(line.tipo + "|" + line.msg);
  return lines;
}

bool SyncRig::Logged(const std::string& tipo, const std::string& msg) const {
  for (const auto& line : log.lines) {
    if (line.tipo == tipo && line.msg == msg) return true;
  }
  return false;
}

std::vector<std::string> SyncRig::LinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const auto& line : log.lines) {
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (line.msg.rfind(prefix, 0) == 0) lines.push_back(line.tipo + "|" + line.msg);
  }
  return lines;
}

void AddModels(SyncRig& rig) {
  // Inserts five models, ids 1 to 5.
  rig.Sql(
      "INSERT INTO REP_MODELO (ID_MODELO, DESCRICAO) VALUES (1, 'VX7100'), (2, 'VX7100-IN'), "
      "(3, 'IDCLASS'), (4, 'IDCLASS671'), (5, 'IdClass')");
}

void AddClock(SyncRig& rig, int id_modelo, const std::string& serie, const std::string& ip,
              const std::string& porta) {
  const std::string id = std::to_string(id_modelo);
  // Values are spliced into the SQL as given; the REP_REDE row ties the same model and serial to
  // an address and port.
  rig.Sql("INSERT INTO REP_EQUIPAMENTO (ID_MODELO, NUMERO_SERIE, CHK_EM_USO) VALUES (" + id +
          ", '" + serie + "', 'T')");
  rig.Sql("INSERT INTO REP_REDE (ENDERECO_IP, PORTA, ID_MODELO, NUMERO_SERIE) VALUES ('" + ip +
          "', '" + porta + "', " + id + ", '" + serie + "')");
}

std::uint16_t ClosedPort() { return FreeLoopbackPort(); }

}  // namespace pontalis::test
