#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/CycleOutcome.h"
#include "base/LogSink.h"
#include "settings/Settings.h"
#include "sync/ClockCollection.h"
#include "sync/ClockFilter.h"
#include "sync/ManualImport.h"
#include "sync/PunchImporter.h"
#include "sync/TConfigCorte.h"
#include "sync/db/ClockLock.h"
#include "sync/db/Connection.h"
#include "sync/db/Query.h"

namespace pontalis {

class TComunicaRep;
class ClockTrust;

// The database module: the one connection `Conexao` and the seven statements
// that the sync steps run, by their component names.
class TdmPrincipal {
 public:
  // `connection_library`: the full path of the connection library to load in
  // every cycle; empty means its usual file name, looked up in the
  // executable's directory first and then by the system's library search.
  explicit TdmPrincipal(LogSink& log, std::string connection_library = {});
  TdmPrincipal(const TdmPrincipal&) = delete;
  TdmPrincipal& operator=(const TdmPrincipal&) = delete;

  // First step of every cycle: forgets the last connection string and asks
  // the connection library for this cycle's, testing it once. True when the
  // database connected.
  bool Conectar();
  // Loads the connection library, sets the connection string it returns on
  // `connection`, opens and closes the connection, releases the library.
  // Every failure is logged here; nothing escapes. True when it connected.
  bool CarregarConexao(db::Connection& connection);
  // What the connection library names now, without connecting and without
  // logging: for telling a person at start which database the cycles will
  // use. Empty when the library cannot be loaded or fails.
  std::string StringDeConexao() const;

  // Second step: pushes the queue of REP_FUNCIONARIO to the clocks, in ID
  // order, deleting each row after its clock call whatever the clock answered.
  PushOutcome Gerenciafuncionario();
  // Deletes one queue row; a failure is logged, nothing escapes. False when
  // the delete failed.
  bool LimpaRepFunc(int id);
  // After the push: counts the queue and the rows the push can never select
  // into `outcome`, and logs each such row once, the first time it is seen.
  void ContaFila(PushOutcome& outcome);

  // Third step: for every clock in use, has its driver write the punches
  // after the highest stored NSR into the clock's own directory below the
  // work directory and imports them.
  CollectionOutcome SincronizarRegistroPto();
  // Takes a clock that did not answer before this process started (from the
  // saved status) as one that did not answer in the last step, so that a
  // parallel collection starts it after the others.
  void LembraSemResposta(const std::string& numero_serie, const std::string& endereco_ip);
  // Imports every file of `Diretorio` as punches of the clock with this
  // serial number and model id. Lines already stored are skipped. False
  // when the import failed (logged here).
  bool GravaRepMovimento(const std::string& Diretorio, const std::string& Numero_Serie,
                         int Id_modelo);

  // The collection of one clock, in two halves. The export touches no
  // database and no member but the log and the settings, so clocks may be
  // exported side by side; the imports run one after another on the
  // connection.
  //
  // Empties the clock's own `directory` (no other clock of the step has it),
  // confirms that the
  // address answers as the row's clock where the model can tell apart from
  // its punches, and has the driver write the punches after
  // `highest_stored_nsr` there. Logs every failure; fills `result`'s failure
  // and error when it fails.
  ClockExport ExportaRelogio(TComunicaRep& comunica, const ActiveClock& clock,
                             long long highest_stored_nsr, const std::filesystem::path& directory,
                             ClockOutcome& result);
  // Imports what the export wrote, in one transaction, and empties the
  // clock's directory. Fills `result` (collected, imported, max_nsr, and
  // failure and error when it fails). False when a database statement ran
  // out of time: the step then ends.
  bool ImportaRelogio(const ActiveClock& clock, const ClockExport& exported, ClockOutcome& result);
  // Imports an AFD file taken from a clock (a copy from its fiscal port) for
  // the active clock with this serial number, whatever its model: each
  // line's form decides how it is read (a device-library export line, a
  // Portaria 1510 or a Portaria 671 record), with the collection's checks,
  // NSR bound and duplicate handling, in one transaction. A header that
  // names another clock refuses the file. Nothing escapes; the report says
  // what happened. An empty `numero_serie` takes the serial of the file's
  // header. Without `accept_gaps`, an import that would leave NSRs behind
  // for good stores nothing and says which.
  ManualImportReport ImportaArquivoAfd(const std::string& arquivo, const std::string& numero_serie,
                                       bool accept_gaps = true);
  // Takes the clock's lock for this instance; null when another instance
  // holds it or the database cannot be asked (`result` then says which,
  // and the log too).
  std::unique_ptr<db::ClockLease> TomaRelogio(db::ClockLocks& locks, const ActiveClock& clock,
                                              ClockOutcome& result);
  // This instance's name: INSTANCE_NAME, or the host name.
  std::string Instancia() const;
  // The clock locks on this cycle's database (none kept on SQLite); opens
  // the connection when it is closed. Throws DatabaseError.
  std::unique_ptr<db::ClockLocks> TravasRelogios();
  // Tells Confianca (when set) which clock is at which address, from the
  // clocks in use; throws DatabaseError.
  void ApresentaRelogios();
  // The highest NSR stored for a clock (sqlMaximoNSR); throws DatabaseError.
  long long MaiorNsr(const std::string& numero_serie, int id_modelo);
  // The work directory of the collection.
  std::string WorkDirectory() const;
  // Chooses ConfigCorte for the model id; an empty model keeps the last one.
  // True when the layout is now the one of this model id.
  bool SetConfig(int id_Modelo);
  // The model string of a model id; empty when there is none or on failure.
  std::string RetornaModelo(int id);
  // Whether a line is an importable type-3 record under ConfigCorte.
  bool ValidaCorteRegTpo3(const std::string& sLinha, const std::string& sModelo);

  // How each sync step creates the dispatcher for its pass (the program wires
  // in the REST module, the device library and the SDK). Must be set before
  // the steps run; unset, the steps log the failure and do nothing.
  std::function<std::unique_ptr<TComunicaRep>()> NovoComunicaRep;
  // Work directory of the punch collection; empty means "ArquivoPonto" in
  // the data folder (DATA_DIRECTORY).
  std::string DiretorioArquivoPonto;
  // Trust of the HTTPS clocks: the collection tells it which clock answers
  // at which address. Null: none.
  ClockTrust* Confianca = nullptr;
  // The settings read at start (Pontalis.ini and PONTALIS_<KEY>).
  Settings Configuracao;
  // The cut layout of the import in progress.
  TConfigCorte ConfigCorte;

  db::Connection Conexao;
  db::Query sqlFuncionario{Conexao, db::StatementId::sqlFuncionario};
  db::Query sqlDelRepFunc{Conexao, db::StatementId::sqlDelRepFunc};
  db::Query sqlEquipamentosAtivos{Conexao, db::StatementId::sqlEquipamentosAtivos};
  db::Query sqlMaximoNSR{Conexao, db::StatementId::sqlMaximoNSR};
  db::Query qrChecaNsrExiste{Conexao, db::StatementId::qrChecaNsrExiste};
  db::Query SqlInsertRepMovimentacao{Conexao, db::StatementId::SqlInsertRepMovimentacao};
  db::Query qrGetDescModelo{Conexao, db::StatementId::qrGetDescModelo};

 private:
  // Whose turn the current queue row (sqlFuncionario's) is: outside
  // CLOCKS, its clock's lock held elsewhere, or no longer queued, it is
  // another instance's.
  enum class Vez {
    kNossa,    // this instance acts on it (its clock's lock is in `lease`)
    kOutra,    // another instance's clock, its lock held elsewhere, or gone
    kSemBanco  // the lock could not be asked for: left for the next cycle
  };
  Vez PodeEnviar(const ClockFilter& filter, db::ClockLocks& locks,
                 const std::map<std::string, std::string>& series,
                 std::set<std::string>& held_elsewhere, std::unique_ptr<db::ClockLease>& lease);
  // The serial of every clock in use, by address.
  std::map<std::string, std::string> SeriesPorEndereco();
  // Why an import of files failed.
  struct ImportFailure {
    std::string error;
    bool timed_out = false;        // a database statement ran out of time
    bool unreadable_file = false;  // a file could not be opened or read
  };
  // Imports files for a clock in one transaction; logs a failure with the
  // import's fixed text. Empty when the import failed, with why in
  // `failure`. A negative `highest_stored_nsr` is read from the database.
  std::optional<ImportReport> ImportaArquivos(const std::vector<std::filesystem::path>& files,
                                              const std::string& numero_serie, int id_modelo,
                                              long long highest_stored_nsr, ImportFailure* failure);
  // The statement and login time-outs of the settings, for the next open.
  void AplicaLimites();
  std::unique_ptr<TComunicaRep> CriaComunicaRep();

  LogSink& log_;
  std::string connection_library_;
  // Why the last model lookup failed, when the database was unreachable.
  std::string modelo_sem_banco_;
  // Queue rows whose clock action was made but whose delete failed, by
  // EmployeePush's row key: a later pass only deletes them, so no clock gets
  // the same action twice.
  std::set<std::string> acoes_sem_exclusao_;
  // Queue rows the push can never select, as seen in the last count: each
  // is logged when it first appears.
  std::set<std::string> linhas_presas_;
  // Clocks (serial number and address) that did not answer in the last
  // collection: their exports start after the others' next time.
  std::set<std::string> sem_resposta_;
};

// Fixed log texts of the connection step.
inline constexpr const char* kModuloNaoEncontrado =
    "O Banco de Dados não foi conectado! Não foi encontrado o módulo Varzo_Con.Dll.  ";
inline constexpr const char* kErroAoConectar = "Erro ao conectar com o banco de dados  ";
inline constexpr const char* kConectadoComSucesso = "Banco de dados conectado com sucesso!!!  ";

}  // namespace pontalis
