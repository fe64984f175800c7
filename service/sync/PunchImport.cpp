// The punch collection: every clock in use exports its new AFD type-3
// records into a directory of its own below the work directory, and each
// good line becomes a REP_MOVIMENTACAO row unless it is already stored.
#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/WorkDirectory.h"
#include "drivers/ComunicaRep.h"
#include "sync/AfdLine.h"
#include "sync/ClockDirectory.h"
#include "sync/ParallelCollection.h"
#include "sync/PunchLine.h"
#include "sync/TdmPrincipal.h"
#include "sync/db/DatabaseError.h"

namespace pontalis {

namespace {

namespace fs = std::filesystem;

constexpr const char* kChaveAcesso = "0";
constexpr const char* kPermissoes =
    "Verifique se o usuário logado possui permissões de leitura e escrita no diretório do "
    "aplicativo";
constexpr const char* kErroAoGravar = "Erro ao gravar Movimentação  ";

ActiveClock ReadClock(const db::Query& query) {
  return ActiveClock{query.FieldByName("ENDERECO_IP").AsString(),
                     query.FieldByName("MODELO").AsString(),
                     query.FieldByName("NUMERO_SERIE").AsString(),
                     static_cast<int>(query.FieldByName("ID_MODELO").AsInteger()),
                     query.FieldByName("PORTA").AsString()};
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

constexpr const char* kModeloVx7100In = "VX7100-IN";

// Names a clock across cycles.
std::string ChaveRelogio(const std::string& numero_serie, const std::string& endereco_ip) {
  return numero_serie + "|" + endereco_ip;
}
std::string ChaveRelogio(const ActiveClock& clock) {
  return ChaveRelogio(clock.numero_serie, clock.endereco_ip);
}

std::string NaoRespondeu(const ActiveClock& clock) {
  return "IP:" + clock.endereco_ip + " Número de Série: " + clock.numero_serie +
         " Verifique equipamento e suas conexões (Rede/Energia)";
}

std::string OutroRelogio(const ActiveClock& clock, const std::string& informado) {
  return "IP:" + clock.endereco_ip + " Número de Série: " + clock.numero_serie +
         " O relógio neste endereço informa o número de série " + Printable(informado, 64) +
         ": nenhuma marcação importada";
}

// The clock's own directory failed it: that clock alone waits for the next
// cycle, with why in its outcome and in the log.
void AdiaColeta(const ActiveClock& clock, const std::string& why, ClockOutcome& result,
                LogSink& log) {
  result.failure = ClockFailure::kWorkDirectory;
  result.error = why;
  log.GeraLog("Erro", "IP:" + clock.endereco_ip + " Número de Série: " + clock.numero_serie +
                          " Coleta adiada: " + why);
}

}  // namespace

void TdmPrincipal::LembraSemResposta(const std::string& numero_serie,
                                     const std::string& endereco_ip) {
  sem_resposta_.insert(ChaveRelogio(numero_serie, endereco_ip));
}

CollectionOutcome TdmPrincipal::SincronizarRegistroPto() {
  CollectionOutcome outcome;
  AplicaLimites();
  // Every clock in query order, and whether its import step was reached:
  // the outcome lists those, in that order, whatever order they ended in.
  std::vector<ClockOutcome> results;
  std::vector<bool> handled;
  try {
    const std::string diretorio = WorkDirectory();
    std::error_code ignored;
    if (fs::is_directory(diretorio, ignored)) {
      // Files lying in the work directory itself belong to no clock: they
      // are deleted where possible and never read. The clocks' own
      // directories stay.
      ZeraDiretorio(diretorio, log_);
    } else {
      // A directory that cannot be created makes the exports fail.
      fs::create_directories(diretorio, ignored);
    }

    // The clocks and their highest stored NSRs come first: the exports run
    // on worker threads, which never touch the connection.
    std::vector<ActiveClock> clocks;
    std::vector<CollectionLane> lanes;
    std::vector<bool> deferred;
    sqlEquipamentosAtivos.Close();
    sqlEquipamentosAtivos.Open();
    for (sqlEquipamentosAtivos.First(); !sqlEquipamentosAtivos.Eof();
         sqlEquipamentosAtivos.Next()) {
      const ActiveClock& clock = clocks.emplace_back(ReadClock(sqlEquipamentosAtivos));
      ClockOutcome& result = results.emplace_back();
      handled.push_back(false);
      result.modelo = clock.modelo;
      result.numero_serie = clock.numero_serie;
      result.endereco_ip = clock.endereco_ip;
      result.max_nsr = MaiorNsr(clock.numero_serie, clock.id_modelo);
      // The maker's SDK is not known to be safe on more than one thread.
      lanes.push_back(clock.modelo == kModeloVx7100In ? CollectionLane::kDedicated
                                                      : CollectionLane::kShared);
      deferred.push_back(sem_resposta_.count(ChaveRelogio(clock)) > 0);
    }

    // No two clocks of the step share a directory, whatever their serial
    // numbers look like once made into a name.
    std::vector<std::string> serials;
    for (const ActiveClock& clock : clocks) serials.push_back(clock.numero_serie);
    const std::vector<std::string> directories = ClockDirectoryNames(serials);

    const ParallelCollection collection(lanes, Configuracao.collect_workers, deferred);
    // One dispatcher, with its own REST helper, per worker.
    std::vector<std::unique_ptr<TComunicaRep>> dispatchers;
    for (int worker = 0; worker < collection.Workers(); ++worker) {
      dispatchers.push_back(CriaComunicaRep());
    }
    std::vector<ClockExport> exports(clocks.size());
    struct ImportStopped {};
    try {
      collection.Run(
          [&](std::size_t job, int worker) {
            exports[job] = ExportaRelogio(*dispatchers[worker], clocks[job], *results[job].max_nsr,
                                          fs::path(diretorio) / directories[job], results[job]);
          },
          [&](std::size_t job, std::exception_ptr failure) {
            handled[job] = true;
            if (failure) {
              // Not expected of an export; should it happen, the step ends
              // as for any error raised in it, and the clock says why.
              results[job].failure = ClockFailure::kOther;
              try {
                std::rethrow_exception(failure);
              } catch (const std::exception& e) {
                results[job].error = e.what();
                throw;
              }
            }
            if (results[job].failure == ClockFailure::kNoAnswer) {
              sem_resposta_.insert(ChaveRelogio(clocks[job]));
            } else {
              sem_resposta_.erase(ChaveRelogio(clocks[job]));
            }
            if (!exports[job].exported) return;
            if (!ImportaRelogio(clocks[job], exports[job], results[job])) {
              // The database stopped answering in time: the clocks not yet
              // imported wait for the next cycle rather than each waiting
              // out its own time-out.
              outcome.ok = false;
              outcome.error = results[job].error;
              throw ImportStopped{};
            }
          });
    } catch (const ImportStopped&) {
    }
  } catch (const std::exception& e) {
    log_.GeraLog("Erro", std::string(kPermissoes) + e.what());
    outcome.ok = false;
    outcome.error = e.what();
  }
  for (std::size_t job = 0; job < results.size(); ++job) {
    if (handled[job]) outcome.clocks.push_back(std::move(results[job]));
  }
  sqlMaximoNSR.Close();
  sqlEquipamentosAtivos.Close();
  return outcome;
}

void TdmPrincipal::ApresentaRelogios() {
  if (!Confianca) return;
  sqlEquipamentosAtivos.Close();
  sqlEquipamentosAtivos.Open();
  for (sqlEquipamentosAtivos.First(); !sqlEquipamentosAtivos.Eof(); sqlEquipamentosAtivos.Next()) {
    const ActiveClock clock = ReadClock(sqlEquipamentosAtivos);
    Confianca->Associate(clock.endereco_ip, clock.numero_serie);
  }
  sqlEquipamentosAtivos.Close();
}

long long TdmPrincipal::MaiorNsr(const std::string& numero_serie, int id_modelo) {
  sqlMaximoNSR.Close();
  sqlMaximoNSR.SetParam("PNumSerie", numero_serie);
  sqlMaximoNSR.SetParam("PId_Modelo", id_modelo);
  sqlMaximoNSR.Open();
  const long long nsr = sqlMaximoNSR.FieldByName("NSR").AsInteger();
  sqlMaximoNSR.Close();
  return nsr;
}

ClockExport TdmPrincipal::ExportaRelogio(TComunicaRep& comunica, const ActiveClock& clock,
                                         long long highest_stored_nsr, const fs::path& directory,
                                         ClockOutcome& result) {
  ClockExport out;
  out.highest_stored_nsr = highest_stored_nsr;
  out.directory = directory;

  // Whatever lies in the clock's directory now was not written by this
  // export and must not be read as its punches.
  DirectoryProblem problem;
  if (!PrepareClockDirectory(out.directory, &problem)) {
    AdiaColeta(clock, "não foi possível apagar " + problem.entry.string() + ": " + problem.reason,
               result, log_);
    return out;
  }

  if (Confianca) Confianca->Associate(clock.endereco_ip, clock.numero_serie);
  try {
    std::string informado;
    const int lido = comunica.LeNumeroSerie(clock.modelo, clock.endereco_ip, kChaveAcesso,
                                            clock.porta, clock.id_modelo, informado);
    if (lido == 1) {
      result.reported_serial = informado;
      if (!SameSerialNumber(informado, clock.numero_serie)) {
        result.failure = ClockFailure::kSerialMismatch;
        result.error = "o relógio informa o número de série " + Printable(informado, 64);
        log_.GeraLog("Erro", OutroRelogio(clock, informado));
        return out;
      }
    } else if (lido != 0) {
      result.failure = ClockFailure::kNoAnswer;
      result.error = "número de série não informado";
      log_.GeraLog("Info", NaoRespondeu(clock));
      return out;
    }
  } catch (const std::exception& e) {
    log_.GeraLog("Erro", std::string(kPermissoes) + e.what());
    result.failure = ClockFailure::kNoAnswer;
    result.error = e.what();
    log_.GeraLog("Info", NaoRespondeu(clock));
    return out;
  }

  int rc = -1;
  try {
    const int nsr = static_cast<int>(std::clamp<long long>(highest_stored_nsr, 0, INT_MAX));
    rc = comunica.ExportaAFDRegistro3(clock.endereco_ip, kChaveAcesso, clock.porta, nsr,
                                      out.directory.string(), clock.modelo, clock.id_modelo);
  } catch (const ServerKeyRefused&) {
    // Logged where the key was judged; nothing was sent to the clock.
    result.failure = ClockFailure::kCertificateChanged;
    result.error = kCertificadoMudou;
    return out;
  } catch (const std::exception& e) {
    // One clock's failure does not hold back the clocks behind it.
    log_.GeraLog("Erro", std::string(kPermissoes) + e.what());
    result.error = e.what();
  }
  if (rc != 1) {
    result.failure = ClockFailure::kNoAnswer;
    if (result.error.empty()) result.error = "resultado " + std::to_string(rc);
    log_.GeraLog("Info", NaoRespondeu(clock));
    return out;
  }
  // What the export wrote must be known whole: a clock whose files cannot
  // be listed fails alone, and its records are asked for again next cycle.
  if (!ListFiles(out.directory, &out.files, &problem)) {
    out.files.clear();
    AdiaColeta(
        clock,
        "não foi possível ler o diretório " + out.directory.string() + ": " +
            (problem.entry == out.directory ? "" : problem.entry.filename().string() + ": ") +
            problem.reason,
        result, log_);
    return out;
  }
  out.exported = true;
  return out;
}

bool TdmPrincipal::ImportaRelogio(const ActiveClock& clock, const ClockExport& exported,
                                  ClockOutcome& result) {
  log_.GeraLog("Info", "Inicio da geração do movimento, série:  " + clock.numero_serie);
  ImportFailure failure;
  const std::optional<ImportReport> report = ImportaArquivos(
      exported.files, clock.numero_serie, clock.id_modelo, exported.highest_stored_nsr, &failure);
  if (!report && failure.unreadable_file) {
    AdiaColeta(
        clock,
        "não foi possível ler o diretório " + exported.directory.string() + ": " + failure.error,
        result, log_);
  } else if (!report) {
    result.failure = ClockFailure::kDatabase;
    result.error = failure.error;
  } else if (report->serial_mismatch) {
    const std::string informado = report->header_serial.value_or("");
    result.reported_serial = informado;
    result.failure = ClockFailure::kSerialMismatch;
    result.error = "o relógio informa o número de série " + Printable(informado, 64);
    log_.GeraLog("Erro", OutroRelogio(clock, informado));
  } else {
    if (report->header_serial) result.reported_serial = report->header_serial;
    result.collected = !report->model_unknown;
    result.imported = report->imported;
    result.max_nsr = report->max_nsr;
    if (report->model_unknown) {
      // Its lines were read with whatever layout was in force: what that
      // did not store waits for the next cycle, as the highest stored NSR
      // has not passed it.
      result.failure = ClockFailure::kUnknownModel;
      result.error = "modelo do equipamento não encontrado";
    }
  }
  // The files have been read; the next export starts from an empty
  // directory in any case.
  PrepareClockDirectory(exported.directory, nullptr);
  return !failure.timed_out;
}

bool TdmPrincipal::GravaRepMovimento(const std::string& Diretorio, const std::string& Numero_Serie,
                                     int Id_modelo) {
  std::vector<fs::path> files;
  DirectoryProblem problem;
  if (!ListFiles(Diretorio, &files, &problem)) {
    log_.GeraLog("Erro", kErroAoGravar + problem.entry.string() + ": " + problem.reason);
    return false;
  }
  ImportFailure failure;
  const std::optional<ImportReport> report =
      ImportaArquivos(files, Numero_Serie, Id_modelo, -1, &failure);
  if (report && report->serial_mismatch) {
    log_.GeraLog("Erro", "Número de Série: " + Numero_Serie +
                             " O arquivo informa o número de série " +
                             Printable(report->header_serial.value_or(""), 64) +
                             ": nenhuma marcação importada");
    return false;
  }
  return report.has_value() && !report->model_unknown;
}

std::optional<ImportReport> TdmPrincipal::ImportaArquivos(const std::vector<fs::path>& files,
                                                          const std::string& numero_serie,
                                                          int id_modelo,
                                                          long long highest_stored_nsr,
                                                          ImportFailure* failure) {
  try {
    HeldConnection held(Conexao);
    const bool layout_of_model = SetConfig(id_modelo);
    ImportRequest request;
    request.numero_serie = numero_serie;
    request.id_modelo = id_modelo;
    request.forms =
        RecognizesLineForm(ConfigCorte.Modelo) ? LineForms::kIdClass : LineForms::kLayout;
    request.layout = ConfigCorte;
    request.highest_stored_nsr =
        highest_stored_nsr >= 0 ? highest_stored_nsr : MaiorNsr(numero_serie, id_modelo);
    request.nsr_max_jump = Configuracao.nsr_max_jump;
    PunchImporter importer(Conexao, log_, std::move(request));
    ImportReport report = importer.Import(files);
    report.model_unknown = !layout_of_model;
    return report;
  } catch (const db::DatabaseError& e) {
    // Rolled back: the highest stored NSR has not moved, so the next cycle
    // asks for the same records again.
    log_.GeraLog("Erro", kErroAoGravar + std::string(e.what()));
    failure->error = e.what();
    failure->timed_out = e.failure() == db::DatabaseFailure::kTimeout;
  } catch (const PunchFileError& e) {
    log_.GeraLog("Erro", kErroAoGravar + std::string(e.what()));
    failure->error = e.what();
    failure->unreadable_file = true;
  } catch (const std::exception& e) {
    log_.GeraLog("Erro", kErroAoGravar + std::string(e.what()));
    failure->error = e.what();
  }
  return std::nullopt;
}

void TdmPrincipal::AplicaLimites() {
  Conexao.SetTimeouts(static_cast<int>(Configuracao.db_query_timeout.count()),
                      static_cast<int>(Configuracao.db_connect_timeout.count()));
}

bool TdmPrincipal::SetConfig(int id_Modelo) {
  try {
    std::string modelo;
    modelo = RetornaModelo(id_Modelo);
    if (modelo.empty()) {
      log_.GeraLog("Erro",
                   "Nenhum Modelo de Equipamento foi cadastrado. Atualize a versão do Varzo.");
      return false;
    }
    ConfigCorte = LayoutForModel(modelo);
    return true;
  } catch (const std::exception& e) {
    log_.GeraLog("Erro", std::string("Error ao setar config.") + e.what());
  }
  return false;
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
