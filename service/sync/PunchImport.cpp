// The punch collection: every clock in use exports its new AFD type-3
// records into a directory of its own below the work directory, and each
// good line becomes a REP_MOVIMENTACAO row unless it is already stored.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/InstanceName.h"
#include "base/WorkDirectory.h"
#include "drivers/ComunicaRep.h"
#include "sync/AfdLine.h"
#include "sync/ClockDirectory.h"
#include "sync/ClockFilter.h"
#include "sync/HeldConnection.h"
#include "sync/ParallelCollection.h"
#include "sync/PunchLine.h"
#include "sync/TdmPrincipal.h"
#include "sync/db/ClockLock.h"
#include "sync/db/DatabaseError.h"

namespace pontalis {

namespace {

namespace fs = std::filesystem;

constexpr const char* kChaveAcesso = "0";
constexpr const char* kPermissoes =
    "Verifique se o usuário logado possui permissões de leitura e escrita no diretório do "
    "aplicativo";
constexpr const char* kErroAoGravar = "Erro ao gravar Movimentação  ";
constexpr const char* kBancoIndisponivel = "banco de dados indisponível: ";

bool BancoIndisponivel(const std::exception& e) {
  const auto* error = dynamic_cast<const db::DatabaseError*>(&e);
  return error != nullptr && error->failure() == db::DatabaseFailure::kConnection;
}

ActiveClock ReadClock(const db::Query& query) {
  return ActiveClock{query.FieldByName("ENDERECO_IP").AsString(),
                     query.FieldByName("MODELO").AsString(),
                     query.FieldByName("NUMERO_SERIE").AsString(),
                     static_cast<int>(query.FieldByName("ID_MODELO").AsInteger()),
                     query.FieldByName("PORTA").AsString()};
}

constexpr const char* kModeloVx7100In = "VX7100-IN";
constexpr const char* kModeloIdClass = "IDCLASS";
constexpr const char* kModeloIdClass671 = "IDCLASS671";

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

// Where a clock comes in this instance's order of trying: a hash (64-bit
// FNV-1a) of the instance's name and the clock's serial.
std::uint64_t BalanceRank(const std::string& instancia, const ActiveClock& clock) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::string* part : {&instancia, &clock.numero_serie}) {
    for (const char c : *part) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
    hash ^= 0xFF;  // between the parts
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

void TdmPrincipal::LembraSemResposta(const std::string& numero_serie,
                                     const std::string& endereco_ip) {
  sem_resposta_.insert(ChaveRelogio(numero_serie, endereco_ip));
}

CollectionOutcome TdmPrincipal::SincronizarRegistroPto() {
  CollectionOutcome outcome;
  AplicaLimites();
  const ClockFilter filter(Configuracao.clocks);
  const std::string instancia = Instancia();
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
    // on worker threads, which never touch the connection. A clock outside
    // CLOCKS is another instance's: listed, never touched.
    std::vector<ActiveClock> clocks;     // by job
    std::vector<std::size_t> result_of;  // the job's place in `results`
    sqlEquipamentosAtivos.Close();
    sqlEquipamentosAtivos.Open();
    for (sqlEquipamentosAtivos.First(); !sqlEquipamentosAtivos.Eof();
         sqlEquipamentosAtivos.Next()) {
      const ActiveClock clock = ReadClock(sqlEquipamentosAtivos);
      ClockOutcome& result = results.emplace_back();
      result.modelo = clock.modelo;
      result.numero_serie = clock.numero_serie;
      result.endereco_ip = clock.endereco_ip;
      const bool ours = filter.Matches(clock.endereco_ip, clock.numero_serie);
      handled.push_back(!ours);
      if (!ours) {
        result.failure = ClockFailure::kNotServedHere;
        continue;
      }
      result.max_nsr = MaiorNsr(clock.numero_serie, clock.id_modelo);
      clocks.push_back(clock);
      result_of.push_back(results.size() - 1);
    }
    const std::unique_ptr<db::ClockLocks> travas = TravasRelogios();
    db::ClockLocks& locks = *travas;
    if (locks.Shared()) {
      // Instances that share clocks try them in orders of their own, so
      // that they split the work instead of all racing for the same first.
      std::vector<std::size_t> order(clocks.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::vector<std::uint64_t> rank;
      for (const ActiveClock& clock : clocks) rank.push_back(BalanceRank(instancia, clock));
      std::stable_sort(order.begin(), order.end(),
                       [&rank](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
      std::vector<ActiveClock> sorted_clocks;
      std::vector<std::size_t> sorted_result_of;
      for (const std::size_t i : order) {
        sorted_clocks.push_back(clocks[i]);
        sorted_result_of.push_back(result_of[i]);
      }
      clocks = std::move(sorted_clocks);
      result_of = std::move(sorted_result_of);
    }
    std::vector<CollectionLane> lanes;
    std::vector<bool> deferred;
    for (const ActiveClock& clock : clocks) {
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
    // Each clock's lock, held from before its export to after its import.
    std::vector<std::unique_ptr<db::ClockLease>> leases(clocks.size());
    struct ImportStopped {};
    try {
      collection.Run(
          [&](std::size_t job, int worker) {
            ClockOutcome& result = results[result_of[job]];
            leases[job] = TomaRelogio(locks, clocks[job], result);
            if (!leases[job]) return;
            exports[job] = ExportaRelogio(*dispatchers[worker], clocks[job], *result.max_nsr,
                                          fs::path(diretorio) / directories[job], result);
          },
          [&](std::size_t job, std::exception_ptr failure) {
            // Released when this clock's import is over, however it ends.
            const std::unique_ptr<db::ClockLease> lease = std::move(leases[job]);
            ClockOutcome& result = results[result_of[job]];
            handled[result_of[job]] = true;
            if (failure) {
              // Not expected of an export; should it happen, the step ends
              // as for any error raised in it, and the clock says why.
              result.failure = ClockFailure::kOther;
              try {
                std::rethrow_exception(failure);
              } catch (const std::exception& e) {
                result.error = e.what();
                throw;
              }
            }
            if (LeftToOtherInstance(result.failure)) return;
            if (result.failure == ClockFailure::kNoAnswer) {
              sem_resposta_.insert(ChaveRelogio(clocks[job]));
            } else {
              sem_resposta_.erase(ChaveRelogio(clocks[job]));
            }
            if (!exports[job].exported) return;
            if (!ImportaRelogio(clocks[job], exports[job], result)) {
              // The database stopped answering in time: the clocks not yet
              // imported wait for the next cycle rather than each waiting
              // out its own time-out.
              outcome.ok = false;
              outcome.error = result.error;
              throw ImportStopped{};
            }
          });
    } catch (const ImportStopped&) {
    }
  } catch (const std::exception& e) {
    log_.GeraLog("Erro", std::string(kPermissoes) + e.what());
    outcome.ok = false;
    outcome.error = e.what();
    // The line above points at the folder's rights; the cause was the
    // database.
    if (BancoIndisponivel(e)) {
      log_.GeraLog("Erro", kBancoIndisponivel + std::string(e.what()));
      outcome.error = kBancoIndisponivel + outcome.error;
    }
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (handled[i]) outcome.clocks.push_back(std::move(results[i]));
  }
  sqlMaximoNSR.Close();
  sqlEquipamentosAtivos.Close();
  return outcome;
}

std::unique_ptr<db::ClockLease> TdmPrincipal::TomaRelogio(db::ClockLocks& locks,
                                                          const ActiveClock& clock,
                                                          ClockOutcome& result) {
  try {
    db::ClockLockTry got = locks.Try(clock.numero_serie);
    if (got.lease) return std::move(got.lease);
    result.failure = ClockFailure::kOtherInstance;
    result.other_instance = got.holder;
    log_.GeraLog("Info", "IP:" + clock.endereco_ip + " Número de Série: " + clock.numero_serie +
                             " coletado por outra instância" +
                             (got.holder.empty() ? "" : " (" + got.holder + ")"));
  } catch (const std::exception& e) {
    // Without the lock the clock is not touched: another instance may be
    // collecting it.
    result.failure = ClockFailure::kDatabase;
    result.error = std::string("trava do relógio no banco de dados: ") + e.what();
    log_.GeraLog("Erro", "IP:" + clock.endereco_ip + " Número de Série: " + clock.numero_serie +
                             " Coleta adiada: " + result.error);
  }
  return nullptr;
}

std::string TdmPrincipal::Instancia() const { return InstanceName(Configuracao.instance_name); }

std::unique_ptr<db::ClockLocks> TdmPrincipal::TravasRelogios() {
  return std::make_unique<db::ClockLocks>(
      Conexao.CurrentDialect(), Conexao.ConnectionString(), Instancia(),
      Conexao.QueryTimeoutSeconds(), static_cast<int>(Configuracao.db_connect_timeout.count()));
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
  bool link_removed = false;
  const bool prepared = PrepareClockDirectory(out.directory, &problem, &link_removed);
  if (link_removed) {
    log_.GeraLog("Erro", "Diretório do relógio substituído por um link simbólico: " +
                             out.directory.string() +
                             "; o link foi removido, nada foi apagado no destino");
  }
  if (!prepared) {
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
      result.error = "sem comunicação: o relógio não respondeu à leitura do número de série";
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
  if (rc == -1 && (clock.modelo == kModeloIdClass || clock.modelo == kModeloIdClass671)) {
    // The clock took the login and answered the download with a 2xx status
    // and nothing in it: no punch since the NSR asked. It was collected,
    // with nothing to import.
    log_.GeraLog("Info", NaoRespondeu(clock));
    result.collected = true;
    return out;
  }
  if (rc != 1) {
    result.failure = ClockFailure::kNoAnswer;
    result.error = result.error.empty()
                       ? "sem comunicação: o relógio não entregou as marcações (resultado " +
                             std::to_string(rc) + ")"
                       : "sem comunicação: " + result.error;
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
    result.suspect_dates = report->suspect_dates;
    result.last_suspect_date = report->last_suspect_date;
    if (report->nsr_jump) {
      // The refused punches come back every cycle until the operator lets
      // the jump pass: the clock is not being collected.
      result.collected = false;
      result.failure = ClockFailure::kNsrJump;
      result.error = NsrJumpText(*report->nsr_jump);
    }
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
    modelo_sem_banco_.clear();
    const bool layout_of_model = SetConfig(id_modelo);
    if (!modelo_sem_banco_.empty()) {
      // The lookup's own lines say the model is missing; the database was.
      const std::string why = kBancoIndisponivel + modelo_sem_banco_;
      log_.GeraLog("Erro", why);
      failure->error = why;
      return std::nullopt;
    }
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
    if (BancoIndisponivel(e)) {
      failure->error = kBancoIndisponivel + failure->error;
      log_.GeraLog("Erro", failure->error);
    }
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
  } catch (const std::exception& e) {
    log_.GeraLog("Erro", "Erro ao recuperar modelo do equipamento.");
    if (BancoIndisponivel(e)) modelo_sem_banco_ = e.what();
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
