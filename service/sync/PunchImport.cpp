// The punch collection: every clock in use exports its new AFD type-3
// records into the work directory, and each line becomes a REP_MOVIMENTACAO
// row unless it is already stored.
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "drivers/ComunicaRep.h"
#include "host/WorkDirectory.h"
#include "sync/ParallelCollection.h"
#include "sync/PunchLine.h"
#include "sync/TdmPrincipal.h"

namespace pontalis {

namespace {

namespace fs = std::filesystem;

constexpr const char* kChaveAcesso = "0";
constexpr const char* kPermissoes =
    "Verifique se o usuário logado possui permissões de leitura e escrita no diretório do "
    "aplicativo";
constexpr const char* kErroAoGravar = "Erro ao gravar Movimentação  ";

// The clock of one row of sqlEquipamentosAtivos.
struct ActiveClock {
  std::string endereco_ip;
  std::string modelo;
  std::string numero_serie;
  int id_modelo = 0;
  std::string porta;
};

ActiveClock ReadClock(const db::Query& query) {
  return ActiveClock{query.FieldByName("ENDERECO_IP").AsString(),
                     query.FieldByName("MODELO").AsString(),
                     query.FieldByName("NUMERO_SERIE").AsString(),
                     static_cast<int>(query.FieldByName("ID_MODELO").AsInteger()),
                     query.FieldByName("PORTA").AsString()};
}

// The files of `directory` in the order the system lists them; directories
// are left out. A directory that does not exist holds no file: a successful
// export that had nothing to write may leave none behind.
std::vector<fs::path> ListFiles(const std::string& directory) {
  std::vector<fs::path> files;
  std::error_code missing;
  if (!fs::exists(directory, missing) && !missing) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (!entry.is_directory()) files.push_back(entry.path());
  }
  return files;
}

// Keeps the connection open for a whole import when no open dataset holds it
// already: closing it after every statement costs a checkpoint and a disk
// sync per statement on SQLite.
class HeldConnection {
 public:
  explicit HeldConnection(db::Connection& connection)
      : connection_(connection), opened_here_(!connection.Connected()) {
    if (opened_here_) connection_.Open();
  }
  ~HeldConnection() {
    if (opened_here_) connection_.Close();
  }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

 private:
  db::Connection& connection_;
  bool opened_here_;
};

}  // namespace

CollectionOutcome TdmPrincipal::SincronizarRegistroPto() {
  CollectionOutcome outcome;
  try {
    const std::string diretorio = WorkDirectory();
    std::error_code ignored;
    if (fs::is_directory(diretorio, ignored)) {
      ZeraDiretorio(diretorio, log_);
    } else {
      // A directory that cannot be created makes the drivers fail to write.
      fs::create_directories(diretorio, ignored);
    }

    // The clocks and their highest stored NSRs, read before any export: the
    // exports run on worker threads, which never touch the connection.
    std::vector<ActiveClock> clocks;
    std::vector<int> nsrs;
    std::vector<CollectionLane> lanes;
    std::vector<bool> deferred;
    const auto chave = [](const ActiveClock& clock) {
      return clock.numero_serie + "|" + clock.endereco_ip;
    };
    sqlEquipamentosAtivos.Close();
    sqlEquipamentosAtivos.Open();
    for (sqlEquipamentosAtivos.First(); !sqlEquipamentosAtivos.Eof();
         sqlEquipamentosAtivos.Next()) {
      clocks.push_back(ReadClock(sqlEquipamentosAtivos));
      const ActiveClock& clock = clocks.back();
      sqlMaximoNSR.Close();
      sqlMaximoNSR.SetParam("PNumSerie", clock.numero_serie);
      sqlMaximoNSR.SetParam("PId_Modelo", clock.id_modelo);
      sqlMaximoNSR.Open();
      nsrs.push_back(static_cast<int>(sqlMaximoNSR.FieldByName("NSR").AsInteger()));
      sqlMaximoNSR.Close();
      // The maker's SDK is not known to be safe on more than one thread.
      lanes.push_back(clock.modelo == "VX7100-IN" ? CollectionLane::kDedicated
                                                  : CollectionLane::kShared);
      deferred.push_back(sem_resposta_.count(chave(clock)) > 0);
      ClockOutcome& result = outcome.clocks.emplace_back();
      result.modelo = clock.modelo;
      result.numero_serie = clock.numero_serie;
      result.endereco_ip = clock.endereco_ip;
    }

    const ParallelCollection collection(lanes, Configuracao.collect_workers, deferred);
    std::vector<std::unique_ptr<TComunicaRep>> dispatchers;
    for (int worker = 0; worker < collection.Workers(); ++worker) {
      dispatchers.push_back(CriaComunicaRep());
    }
    std::vector<int> results(clocks.size(), -1);
    const auto work_dir = [&](std::size_t job) {
      return (fs::path(diretorio) / std::to_string(job)).string();
    };
    collection.Run(
        [&](std::size_t job, int worker) {
          const ActiveClock& clock = clocks[job];
          const std::string dir = work_dir(job);
          std::error_code ec;
          fs::create_directories(dir, ec);
          ZeraDiretorio(dir, log_);
          results[job] = dispatchers[worker]->ExportaAFDRegistro3(clock.endereco_ip, kChaveAcesso,
                                                                  clock.porta, nsrs[job], dir,
                                                                  clock.modelo, clock.id_modelo);
        },
        [&](std::size_t job, std::exception_ptr failure) {
          const ActiveClock& clock = clocks[job];
          ClockOutcome& result = outcome.clocks[job];
          const std::string dir = work_dir(job);
          if (failure) {
            try {
              std::rethrow_exception(failure);
            } catch (const std::exception& e) {
              // One clock's failure does not hold back the others.
              log_.GeraLog("Erro", std::string(kPermissoes) + e.what());
              result.error = e.what();
            } catch (...) {
              log_.GeraLog("Erro", std::string(kPermissoes) + "erro desconhecido");
              result.error = "erro desconhecido";
            }
          }
          sem_resposta_.erase(chave(clock));
          if (!failure && results[job] == 1) {
            log_.GeraLog("Info", "Inicio da geração do movimento, série:  " + clock.numero_serie);
            result.collected = GravaRepMovimento(dir, clock.numero_serie, clock.id_modelo);
            if (!result.collected) {
              result.failure = ClockFailure::kDatabase;
              result.error = "falha ao gravar as marcações";
            }
          } else {
            result.failure = ClockFailure::kNoAnswer;
            sem_resposta_.insert(chave(clock));
            if (result.error.empty()) result.error = "resultado " + std::to_string(results[job]);
            log_.GeraLog("Info", "IP:" + clock.endereco_ip +
                                     " Número de Série: " + clock.numero_serie +
                                     " Verifique equipamento e suas conexões (Rede/Energia)");
          }
          ZeraDiretorio(dir, log_);
          std::error_code ec;
          fs::remove(dir, ec);  // only when empty
        });
  } catch (const std::exception& e) {
    log_.GeraLog("Erro", std::string(kPermissoes) + e.what());
    outcome.ok = false;
    outcome.error = e.what();
  }
  sqlMaximoNSR.Close();
  sqlEquipamentosAtivos.Close();
  return outcome;
}

bool TdmPrincipal::GravaRepMovimento(const std::string& Diretorio, const std::string& Numero_Serie,
                                     int Id_modelo) {
  bool ok = true;
  try {
    HeldConnection held(Conexao);
    SetConfig(Id_modelo);
    for (const fs::path& file : ListFiles(Diretorio)) {
      std::ifstream in(file, std::ios::binary);
      if (!in) throw std::runtime_error("não foi possível abrir " + file.string());
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ImportaLinha(line, Numero_Serie, Id_modelo);
      }
      if (in.bad()) throw std::runtime_error("falha ao ler " + file.string());
    }
  } catch (const std::exception& e) {
    // The rest of the import waits for the next cycle: the highest stored
    // NSR has not passed the records not read.
    log_.GeraLog("Erro", kErroAoGravar + std::string(e.what()));
    ok = false;
  }
  qrChecaNsrExiste.Close();
  return ok;
}

void TdmPrincipal::ImportaLinha(const std::string& line, const std::string& numero_serie,
                                int id_modelo) {
  PunchRecord punch;
  if (RecognizesLineForm(ConfigCorte.Modelo)) {
    // The iDClass clocks answer with their own AFD: header, type 2, 4 and 5
    // records and trailer around the punches, in the Portaria 1510 or the
    // Portaria 671 form.
    switch (RecognizeIdClassLine(line)) {
      case IdClassLineForm::kOther:
        return;
      case IdClassLineForm::kPortaria1510:
        punch = CutWithLayout(line, LayoutForModel("IDCLASS"));
        break;
      case IdClassLineForm::kPortaria671:
        punch = CutPortaria671(line);
        break;
    }
  } else {
    if (!ValidaCorteRegTpo3(line, ConfigCorte.Modelo)) return;
    punch = CutWithLayout(line, ConfigCorte);
  }

  qrChecaNsrExiste.Close();
  qrChecaNsrExiste.SetParam("PNSR", punch.nsr);
  qrChecaNsrExiste.SetParam("sNUMERO_SERIE", numero_serie);
  qrChecaNsrExiste.Open();
  const bool stored = !qrChecaNsrExiste.Eof();
  qrChecaNsrExiste.Close();
  if (stored) return;

  // A record that can never be stored is reported and passed over, so that
  // it does not hold back the records behind it in every cycle.
  const std::string invalid = PunchContentError(punch);
  if (!invalid.empty()) {
    log_.GeraLog("Erro",
                 kErroAoGravar + invalid + " (NSR " + punch.nsr + ", série " + numero_serie + ")");
    return;
  }

  HourMinute time;
  ParseTimeText(punch.time_text, &time);
  SqlInsertRepMovimentacao.Close();
  SqlInsertRepMovimentacao.SetParam("PNSR", punch.nsr);
  SqlInsertRepMovimentacao.SetParam("PDATA_MARCACAO", punch.date_text);
  SqlInsertRepMovimentacao.SetParam("PHORA_GRAVCAO", db::TimeOnBaseDay(time.hour, time.minute));
  SqlInsertRepMovimentacao.SetParam("PPIS", punch.pis);
  SqlInsertRepMovimentacao.SetParam("PNUMERO_SERIE", numero_serie);
  SqlInsertRepMovimentacao.SetParam("PID_MODELO", id_modelo);
  SqlInsertRepMovimentacao.SetParam("PMOVIMENTO", punch.date_text);
  SqlInsertRepMovimentacao.ExecSQL();
}

void TdmPrincipal::SetConfig(int id_Modelo) {
  try {
    std::string modelo;
    modelo = RetornaModelo(id_Modelo);
    if (modelo.empty()) {
      log_.GeraLog("Erro",
                   "Nenhum Modelo de Equipamento foi cadastrado. Atualize a versão do Varzo.");
      return;
    }
    ConfigCorte = LayoutForModel(modelo);
  } catch (const std::exception& e) {
    log_.GeraLog("Erro", std::string("Error ao setar config.") + e.what());
  }
}

std::string TdmPrincipal::RetornaModelo(int id) {
  std::string modelo;
  try {
    qrGetDescModelo.Close();
    qrGetDescModelo.SetParam("Id", id);
    qrGetDescModelo.Open();
    if (!qrGetDescModelo.Eof()) modelo = qrGetDescModelo.FieldByName("DESCRICAO").AsString();
  } catch (const std::exception&) {
    log_.GeraLog("Erro", "Erro ao recuperar modelo do equipamento.");
  }
  qrGetDescModelo.Close();
  return modelo;
}

bool TdmPrincipal::ValidaCorteRegTpo3(const std::string& sLinha, const std::string& sModelo) {
  try {
    return IsType3Line(sLinha, sModelo, ConfigCorte);
  } catch (const std::exception&) {
    log_.GeraLog("Erro", "Erro ao ler a linha de registro do Tipo 3");
    return false;
  }
}

}  // namespace pontalis
