// The employee push: the queue of REP_FUNCIONARIO sent to the clocks.
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "drivers/ClockTrust.h"
#include "drivers/ComunicaRep.h"
#include "sync/ClockFilter.h"
#include "sync/EmployeeValues.h"
#include "sync/QueueCensus.h"
#include "sync/TdmPrincipal.h"
#include "sync/db/Value.h"

namespace pontalis {

namespace {

// Fixed values of every push.
constexpr const char* kChaveAcesso = "0";
constexpr const char* kTipoUsuario = "0";
constexpr const char* kModelo671 = "IDCLASS671";

constexpr const char* kConfiraFuncionario =
    "Verifique se o funcionário já não consta no equipamento ou verifique equipamento e suas "
    "conexões (Rede/Energia)";
constexpr const char* kErroAoTransmitir = "Erro ao transmitir funcionario para o REP  ";

// One queue row with the values the clocks need.
struct QueueRow {
  int id = 0;
  std::string acao;
  std::string endereco_ip;
  std::string porta;
  std::string modelo;
  std::string id_modelo;  // as text: only an exclusion needs it as a number
  std::string cod_func;
  std::string nome;
  std::string cpf;
  std::string pis_completo;
  std::string seis_digitos;
  std::string codigo_barras;
};

// The rest of the row; its ID was read before.
void ReadRow(const db::Query& query, QueueRow& row) {
  row.acao = query.FieldByName("ACAO").AsString();
  row.endereco_ip = query.FieldByName("ENDERECO_IP").AsString();
  row.porta = query.FieldByName("PORTA").AsString();
  row.modelo = query.FieldByName("MODELO").AsString();
  row.id_modelo = query.FieldByName("ID_MODELO").AsString();
  row.cod_func = std::to_string(query.FieldByName("COD_FUNC").AsInteger());
  row.cpf = query.FieldByName("CPF").AsString();
  const std::string pis = query.FieldByName("PIS").AsString();
  row.pis_completo = PadPis(pis);
  row.seis_digitos = SixDigits(pis, row.cpf);
  row.codigo_barras = query.FieldByName("CODIGO_BARRAS").AsString();
}

// What identifies a row's clock action across passes: its ID alone could
// come back for another row in a database that reuses keys.
std::string RowKey(const QueueRow& row) {
  return std::to_string(row.id) + '|' + row.acao + '|' + row.endereco_ip + '|' + row.cod_func;
}

// The model id an exclusion takes; a text that is no integer throws.
int ModelIdAsNumber(const std::string& id_modelo) {
  const std::int64_t value = db::Value(id_modelo).AsInteger();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    throw std::out_of_range("'" + id_modelo + "' não é um valor inteiro válido");
  }
  return static_cast<int>(value);
}

// A log line that cannot stop the pass: a log that fails is the log's
// problem, and the queue must move on.
void Log(LogSink& log, const std::string& tipo, const std::string& msg) noexcept {
  try {
    log.GeraLog(tipo, msg);
  } catch (...) {
  }
}

PushFailure Failure(const QueueRow& row, std::string motivo, std::string codigo = "error") {
  return PushFailure{std::chrono::system_clock::now(),
                     row.nome,
                     row.pis_completo,
                     row.endereco_ip,
                     std::move(motivo),
                     std::move(codigo)};
}

}  // namespace

// Each row is handled on its own: a row that raises is logged and deleted
// like any other, so it never holds up the rows behind it. Only the database
// stops the pass: when the queue cannot be read, or a delete fails and the
// connection no longer answers, the remaining rows wait for the next cycle.
// A row whose clock action was made but whose delete failed is remembered,
// and a later pass deletes it without making the action again.
//
// With several instances on one database, each row is another instance's
// when its clock is outside CLOCKS, and is acted on only under its clock's
// lock, after checking inside the lock that the row is still queued: an
// instance that read the queue at the same moment as another never
// performs a row twice. A clock whose lock is held elsewhere keeps its rows,
// in order, for the next cycle.
PushOutcome TdmPrincipal::Gerenciafuncionario() {
  PushOutcome outcome;
  std::unique_ptr<TComunicaRep> comunica;
  const ClockFilter filter(Configuracao.clocks);
  std::unique_ptr<db::ClockLocks> locks;
  std::map<std::string, std::string> serial_by_address;
  std::set<std::string> held_elsewhere;  // lock keys of clocks passed over
  try {
    comunica = CriaComunicaRep();
    locks = TravasRelogios();
    if (locks->Shared() || !filter.Everything()) serial_by_address = SeriesPorEndereco();
    // A clock's login and pinned key go by its serial, which the queue does
    // not carry.
    ApresentaRelogios();
    sqlFuncionario.Close();
    sqlFuncionario.Open();
  } catch (const std::exception& e) {
    Log(log_, "Erro", kErroAoTransmitir + std::string(e.what()));
    outcome.ok = false;
    outcome.error = e.what();
  }
  for (sqlFuncionario.First(); outcome.ok && !sqlFuncionario.Eof(); sqlFuncionario.Next()) {
    QueueRow row;
    bool id_lido = false;
    bool acao_enviada = false;
    std::unique_ptr<db::ClockLease> lease;  // the row's clock, until its delete
    if (locks->Shared() || !filter.Everything()) {
      switch (PodeEnviar(filter, *locks, serial_by_address, held_elsewhere, lease)) {
        case Vez::kNossa:
          break;
        case Vez::kOutra:
          continue;
        case Vez::kSemBanco:
          outcome.ok = false;
          outcome.error = "trava do relógio no banco de dados não obtida";
          continue;
      }
    }
    try {
      row.nome = sqlFuncionario.FieldByName("NOME").AsString();
      Log(log_, "Info", "incluíndo o Funcionário: " + row.nome);
      row.id = static_cast<int>(sqlFuncionario.FieldByName("ID").AsInteger());
      id_lido = true;
      ++outcome.rows;
      ReadRow(sqlFuncionario, row);
      if (acoes_sem_exclusao_.contains(RowKey(row))) {
        Log(log_, "Info",
            "Funcionário: " + row.nome + " já enviado ao rep; a linha id " +
                std::to_string(row.id) + " só é removida da fila");
      } else if (row.acao == "I") {
        Log(log_, "Info:", "Iniciando a inclusão;");
        acao_enviada = true;
        const int rc = comunica->IncluirEmpregado(
            row.modelo, row.endereco_ip, kChaveAcesso, row.porta, row.nome, row.seis_digitos,
            row.seis_digitos, row.pis_completo, row.cpf, kTipoUsuario, row.cod_func, row.id_modelo,
            row.codigo_barras);
        if (rc == 1) {
          Log(log_, "Info",
              "Modelo: " + row.modelo + " Funcionário: " + row.nome +
                  " incluído com sucesso no rep");
        } else {
          Log(log_, "Info",
              "Modelo: " + row.modelo + " Funcionário: " + row.nome + " Pis: " + row.pis_completo +
                  kConfiraFuncionario);
          if (TComunicaRep::NaoEnviaSemPis(row.modelo, row.pis_completo)) {
            outcome.failures.push_back(
                Failure(row, "funcionário sem PIS: não enviado", "not_sent_no_pis"));
          } else {
            outcome.failures.push_back(Failure(
                row, "inclusão recusada pelo relógio (resultado " + std::to_string(rc) + ")",
                "refused"));
          }
        }
      } else if (row.acao == "E" && row.modelo == kModelo671 && SomenteNumeros(row.cpf).empty()) {
        // The clock knows its users by CPF: a removal naming nobody would
        // be answered as done while the employee stays on the clock.
        Log(log_, "Info",
            "Funcionário: " + row.nome + " Pis: " + row.pis_completo + kConfiraFuncionario);
        Log(log_, "Erro", "Funcionário: " + row.nome + " " + kSemCpfNaoEnviado);
        outcome.failures.push_back(Failure(row, kSemCpfNaoEnviado));
      } else if (row.acao == "E") {
        const int id_modelo = ModelIdAsNumber(row.id_modelo);
        acao_enviada = true;
        const int rc =
            comunica->ExcluirEmpregado(row.modelo, row.endereco_ip, kChaveAcesso, row.porta,
                                       row.pis_completo, row.cod_func, id_modelo, row.cpf);
        if (rc == 1) {
          Log(log_, "Info", "Funcionário: " + row.nome + " excluído com sucesso no rep");
        } else {
          Log(log_, "Info",
              "Funcionário: " + row.nome + " Pis: " + row.pis_completo + kConfiraFuncionario);
          outcome.failures.push_back(
              Failure(row, "exclusão recusada pelo relógio (resultado " + std::to_string(rc) + ")",
                      "refused"));
        }
      }
    } catch (const ServerKeyRefused&) {
      // The clock's certificate changed: nothing reached it (the refusal
      // was logged), and the row waits in the queue until an operator
      // accepts the new key.
      outcome.failures.push_back(Failure(row, kCertificadoMudou));
      continue;
    } catch (const std::exception& e) {
      Log(log_, "Erro", kErroAoTransmitir + std::string(e.what()));
      outcome.failures.push_back(Failure(row, e.what()));
      // A row without a readable ID cannot be deleted; it is passed over.
      if (!id_lido) continue;
    }
    Log(log_, "Info", "Limpando a tabela  rep_funcionario id " + std::to_string(row.id));
    if (LimpaRepFunc(row.id)) {
      acoes_sem_exclusao_.erase(RowKey(row));
    } else {
      if (acao_enviada) acoes_sem_exclusao_.insert(RowKey(row));
      // A delete refused for this row alone (a trigger, a lock) leaves the
      // connection usable; without the connection, every delete behind it
      // would fail too.
      try {
        Conexao.Execute("SELECT 1");
      } catch (const std::exception& e) {
        outcome.ok = false;
        outcome.error = e.what();
      }
    }
    if (outcome.ok && !sqlFuncionario.Active()) {
      // The connection was lost and made again: the rows read went with it
      // and wait for the next cycle.
      outcome.ok = false;
      outcome.error = "a conexão com o banco de dados caiu durante o envio";
    }
  }
  sqlFuncionario.Close();
  Log(log_, "Info", "Funcionário sincronizado");
  if (outcome.ok) ContaFila(outcome);
  return outcome;
}

void TdmPrincipal::ContaFila(PushOutcome& outcome) {
  try {
    CountQueue(Conexao, outcome);
  } catch (const std::exception& e) {
    Log(log_, "Erro", "Fila de funcionários não verificada: " + std::string(e.what()));
    return;
  }
  std::set<std::string> vistas;
  for (const StuckRow& row : outcome.stuck) {
    const std::string key = std::to_string(row.id) + '|' + row.endereco_ip + '|' + row.cod_func +
                            '|' + row.acao + '|' + row.Codigo();
    vistas.insert(key);
    if (linhas_presas_.contains(key)) continue;
    Log(log_, "Erro",
        "Fila de funcionários: a linha id " + std::to_string(row.id) + " (funcionário " +
            row.cod_func + ", endereço " + row.endereco_ip + ", ação " + row.acao +
            ") nunca será enviada: " + row.Motivo());
  }
  // A row mended and broken again is told again.
  linhas_presas_ = std::move(vistas);
}

std::map<std::string, std::string> TdmPrincipal::SeriesPorEndereco() {
  std::map<std::string, std::string> series;
  sqlEquipamentosAtivos.Close();
  sqlEquipamentosAtivos.Open();
  for (sqlEquipamentosAtivos.First(); !sqlEquipamentosAtivos.Eof(); sqlEquipamentosAtivos.Next()) {
    series.emplace(sqlEquipamentosAtivos.FieldByName("ENDERECO_IP").AsString(),
                   sqlEquipamentosAtivos.FieldByName("NUMERO_SERIE").AsString());
  }
  sqlEquipamentosAtivos.Close();
  return series;
}

TdmPrincipal::Vez TdmPrincipal::PodeEnviar(const ClockFilter& filter, db::ClockLocks& locks,
                                           const std::map<std::string, std::string>& series,
                                           std::set<std::string>& held_elsewhere,
                                           std::unique_ptr<db::ClockLease>& lease) {
  std::string endereco;
  int id = 0;
  try {
    endereco = sqlFuncionario.FieldByName("ENDERECO_IP").AsString();
    id = static_cast<int>(sqlFuncionario.FieldByName("ID").AsInteger());
  } catch (const std::exception&) {
    // An unreadable row goes the usual way, where its failure is told.
    return Vez::kNossa;
  }
  const auto found = series.find(endereco);
  const std::string serie = found == series.end() ? std::string() : found->second;
  if (!filter.Matches(endereco, serie)) return Vez::kOutra;
  if (!locks.Shared()) return Vez::kNossa;
  // A clock no longer in use has no serial here; its rows lock its address.
  const std::string chave = serie.empty() ? "IP " + endereco : serie;
  if (held_elsewhere.contains(chave)) return Vez::kOutra;
  try {
    db::ClockLockTry got = locks.Try(chave);
    if (!got.lease) {
      held_elsewhere.insert(chave);
      Log(log_, "Info",
          "IP:" + endereco + " fila de funcionários com outra instância" +
              (got.holder.empty() ? "" : " (" + got.holder + ")") + "; fica para o próximo ciclo");
      return Vez::kOutra;
    }
    const db::ResultSet still =
        Conexao.Execute("SELECT COUNT(*) AS N FROM REP_FUNCIONARIO WHERE ID = :ID", {{"ID", id}});
    if (still.rows.empty() || still.rows.front().front().AsInteger() == 0) {
      // Performed and deleted by another instance since the queue was read.
      return Vez::kOutra;
    }
    lease = std::move(got.lease);
    return Vez::kNossa;
  } catch (const std::exception& e) {
    Log(log_, "Erro", kErroAoTransmitir + std::string(e.what()));
    held_elsewhere.insert(chave);
    return Vez::kSemBanco;
  }
}

bool TdmPrincipal::LimpaRepFunc(int id) {
  try {
    sqlDelRepFunc.Close();
    sqlDelRepFunc.SetParam("ID", id);
    sqlDelRepFunc.ExecSQL();
    return true;
  } catch (const std::exception& e) {
    Log(log_, "Erro",
        "Erro ao excluir registro na tabela Rep_Fucionario id=  " + std::to_string(id) + e.what());
    return false;
  }
}

}  // namespace pontalis
