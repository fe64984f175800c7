#include "CollectionRig.h"

#include <atomic>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "Databases.h"
#include "drivers/ComunicaRep.h"
#include "drivers/RestPadrao.h"
#include "drivers/Vexor7100Functions.h"

namespace pontalis::test {
namespace {

}  // namespace

void LockedLog::GeraLog(const std::string& tipo, const std::string& msg) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The mutex lets worker threads log at the same time. Each entry is the kind and the message
  // joined by "|".
  lines_.push_back(tipo + "|" + msg);
}

void LockedLog::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Swapping with an empty vector frees the capacity as well, which clear() would keep.
  std::vector<std::string>().swap(lines_);
}

std::vector<std::string> LockedLog::Lines() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy taken under the lock, so a caller can read it while workers go on writing.
  return lines_;
}

MuteListener::MuteListener() : held_(SOCK_STREAM, /*listening=*/true) {}
std::string MuteListener::Address() const {
  return "127.0.0.1:" + std::to_string(held_.port());
}

std::uint16_t RefusingPort() { return FreeLoopbackPort(); }

CollectionRig::CollectionRig(int workers, const std::string& connection_string)
    : saved_cwd_(std::filesystem::current_path()) {
  std::string connection = connection_string;
  // Without a connection string, a new SQLite file is created in the rig's directory and used.
  if (connection.empty()) {
    const std::filesystem::path file = dir.path() / "Pontalis.db";
    CreateSqliteDatabase(file);
    connection = SqliteConnectionString(file);
  }
  dm.Conexao.SetConnectionString(connection);
  dm.DiretorioArquivoPonto = (dir.path() / "ArquivoPonto").string();
  dm.Configuracao.collect_workers = workers;
  // The settings file is written before any device call, so the first call already sees a
  // one-second reply time-out.
  SetReplyTimeout(1);
  // saved_cwd_ was taken before this change, and the destructor moves the process back there.
  std::filesystem::current_path(dir.path());
  // The model rows that AddClock's id_modelo refers to.
  dm.Conexao.Execute(
      "INSERT INTO REP_MODELO (ID_MODELO, DESCRICAO) VALUES (1, 'VX7100'), (2, 'VX7100-IN'), "
      "(3, 'IDCLASS'), (4, 'IDCLASS671')");

  dm.NovoComunicaRep = [this] {
    ComunicaRepSettings settings;
    settings.vexor7100 = LinkedVexor7100();
    settings.vx7100in_sdk = Vx7100InStandIn::Factory(sdk);
    settings.vx7100in.pausa_ms = 0;
    settings.idclass.waiting_ms = rest_timeout_ms;
    settings.idclass.afd_timeout_ms = 2 * rest_timeout_ms;
    auto rest = std::make_unique<TRestPadrao>();
    rest->RetryPauseMs = 10;
    rest->Timeout = rest_timeout_ms;
    return std::make_unique<TComunicaRep>(log, std::move(rest), std::move(settings));
  };
}

CollectionRig::~CollectionRig() {
  std::error_code ignored;
  // Errors are ignored, since the destructor has no way to report them.
  std::filesystem::current_path(saved_cwd_, ignored);
}

void CollectionRig::SetReplyTimeout(int seconds) {
  // Rewrites the whole file each time, leaving a single TIMEOUT line.
  std::ofstream(dir.path() / "Vexor7100.ini") << "TIMEOUT=" << seconds << "\n";
}

void CollectionRig::AddClock(int id_modelo, const std::string& serie, const std::string& ip,
                             const std::string& porta) {
  const std::string id = std::to_string(id_modelo);
  dm.Conexao.Execute("INSERT INTO REP_EQUIPAMENTO (ID_MODELO, NUMERO_SERIE, CHK_EM_USO) VALUES (" +
                     id + ", '" + serie + "', 'T')");
  dm.Conexao.Execute(
      "INSERT INTO REP_REDE (ENDERECO_IP, PORTA, ID_MODELO, NUMERO_SERIE) VALUES ('" + ip + "', '" +
      porta + "', " + id + ", '" + serie + "')");
}

std::map<std::string, std::int64_t> CollectionRig::CountBySerial() {
  std::map<std::string, std::int64_t> counts;
  const db::ResultSet result = dm.Conexao.Execute(
      "SELECT NUMERO_SERIE, COUNT(*) FROM REP_MOVIMENTACAO GROUP BY NUMERO_SERIE");
  // Serial numbers with no stored rows do not appear in the map at all.
  for (const auto& row : result.rows) counts[row.at(0).AsString()] = row.at(1).AsInteger();
  return counts;
}

// Counts (serial, NSR) pairs that appear more than once, so three copies of one NSR add 1, not 2.
std::int64_t CollectionRig::Doubles() {
  return dm.Conexao
      .Execute(
          "SELECT COUNT(*) FROM (SELECT NUMERO_SERIE, NSR FROM REP_MOVIMENTACAO "
          "GROUP BY NUMERO_SERIE, NSR HAVING COUNT(*) > 1) AS D")
      .rows.at(0)
      .at(0)
      .AsInteger();
}

std::vector<std::int64_t> CollectionRig::Nsrs(const std::string& serie) {
  std::vector<std::int64_t> nsrs;
  const db::ResultSet result = dm.Conexao.Execute(
      "SELECT NSR FROM REP_MOVIMENTACAO WHERE NUMERO_SERIE = '" + serie + "' ORDER BY NSR");
  // The database returns the rows already sorted by NSR, and each value is read as text and
  // converted with stoll.
  for (const auto& row : result.rows) nsrs.push_back(std::stoll(row.at(0).AsString()));
  return nsrs;
}

}  // namespace pontalis::test
