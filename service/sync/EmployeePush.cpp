// The employee push: the queue of REP_FUNCIONARIO sent to the clocks.
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "drivers/ComunicaRep.h"
#include "sync/EmployeeValues.h"
#include "sync/TdmPrincipal.h"
#include "sync/db/Value.h"

namespace pontalis {

namespace {

// Fixed values of every push.
constexpr const char* kChaveAcesso = "0";
constexpr const char* kTipoUsuario = "0";

constexpr const char* kConfiraFuncionario =
    "Verifique se o funcionário já não consta no equipamento ou verifique equipamento e suas "
    "conexões (Rede/Energia)";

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

QueueRow ReadRow(const db::Query& query) {
  QueueRow row;
  row.id = static_cast<int>(query.FieldByName("ID").AsInteger());
  row.acao = query.FieldByName("ACAO").AsString();
  row.endereco_ip = query.FieldByName("ENDERECO_IP").AsString();
  row.porta = query.FieldByName("PORTA").AsString();
  row.modelo = query.FieldByName("MODELO").AsString();
  row.id_modelo = query.FieldByName("ID_MODELO").AsString();
  row.cod_func = std::to_string(query.FieldByName("COD_FUNC").AsInteger());
  row.nome = query.FieldByName("NOME").AsString();
  row.cpf = query.FieldByName("CPF").AsString();
  const std::string pis = query.FieldByName("PIS").AsString();
  row.pis_completo = PadPis(pis);
  row.seis_digitos = SixDigits(pis, row.cpf);
  row.codigo_barras = query.FieldByName("CODIGO_BARRAS").AsString();
  return row;
}

// The model id an exclusion takes; a text that is no integer throws, which
// stops the pass at this row.
int ModelIdAsNumber(const std::string& id_modelo) {
  const std::int64_t value = db::Value(id_modelo).AsInteger();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    throw std::out_of_range("'" + id_modelo + "' não é um valor inteiro válido");
  }
  return static_cast<int>(value);
}

}  // namespace

PushOutcome TdmPrincipal::Gerenciafuncionario() {
  PushOutcome outcome;
  try {
    std::unique_ptr<TComunicaRep> comunica = CriaComunicaRep();
    sqlFuncionario.Close();
    sqlFuncionario.Open();
    for (sqlFuncionario.First(); !sqlFuncionario.Eof(); sqlFuncionario.Next()) {
      log_.GeraLog("Info",
                   "incluíndo o Funcionário: " + sqlFuncionario.FieldByName("NOME").AsString());
      const QueueRow row = ReadRow(sqlFuncionario);
      ++outcome.rows;
      if (row.acao == "I") {
        log_.GeraLog("Info:", "Iniciando a inclusão;");
        const int rc = comunica->IncluirEmpregado(
            row.modelo, row.endereco_ip, kChaveAcesso, row.porta, row.nome, row.seis_digitos,
            row.seis_digitos, row.pis_completo, row.cpf, kTipoUsuario, row.cod_func, row.id_modelo,
            row.codigo_barras);
        if (rc == 1) {
          log_.GeraLog("Info", "Modelo: " + row.modelo + " Funcionário: " + row.nome +
                                   " incluído com sucesso no rep");
        } else {
          log_.GeraLog("Info", "Modelo: " + row.modelo + " Funcionário: " + row.nome +
                                   " Pis: " + row.pis_completo + kConfiraFuncionario);
        }
      } else if (row.acao == "E") {
        const int rc = comunica->ExcluirEmpregado(row.modelo, row.endereco_ip, kChaveAcesso,
                                                  row.porta, row.pis_completo, row.cod_func,
                                                  ModelIdAsNumber(row.id_modelo), row.cpf);
        if (rc == 1) {
          log_.GeraLog("Info", "Funcionário: " + row.nome + " excluído com sucesso no rep");
        } else {
          log_.GeraLog("Info", "Funcionário: " + row.nome + " Pis: " + row.pis_completo +
                                   kConfiraFuncionario);
        }
      }
      log_.GeraLog("Info", "Limpando a tabela  rep_funcionario id " + std::to_string(row.id));
      LimpaRepFunc(row.id);
    }
  } catch (const std::exception& e) {
    // The row under way stays queued; the next cycle starts again with it.
    log_.GeraLog("Erro", std::string("Erro ao transmitir funcionario para o REP  ") + e.what());
    outcome.ok = false;
    outcome.error = e.what();
  }
  sqlFuncionario.Close();
  log_.GeraLog("Info", "Funcionário sincronizado");
  return outcome;
}

void TdmPrincipal::LimpaRepFunc(int id) {
  try {
    sqlDelRepFunc.Close();
    sqlDelRepFunc.SetParam("ID", id);
    sqlDelRepFunc.ExecSQL();
  } catch (const std::exception& e) {
    log_.GeraLog("Erro", "Erro ao excluir registro na tabela Rep_Fucionario id=  " +
                             std::to_string(id) + e.what());
  }
}

}  // namespace pontalis
