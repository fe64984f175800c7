#pragma once

#include <string>

#include "host/LogSink.h"
#include "sync/db/Connection.h"
#include "sync/db/Query.h"

namespace pontalis {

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
  // the connection library for this cycle's, testing it once.
  void Conectar();
  // Loads the connection library, sets the connection string it returns on
  // `connection`, opens and closes the connection, releases the library.
  // Every failure is logged here; nothing escapes.
  void CarregarConexao(db::Connection& connection);

  // The cycle's sync steps.
  void Gerenciafuncionario();
  void SincronizarRegistroPto();

  db::Connection Conexao;
  db::Query sqlFuncionario{Conexao, db::StatementId::sqlFuncionario};
  db::Query sqlDelRepFunc{Conexao, db::StatementId::sqlDelRepFunc};
  db::Query sqlEquipamentosAtivos{Conexao, db::StatementId::sqlEquipamentosAtivos};
  db::Query sqlMaximoNSR{Conexao, db::StatementId::sqlMaximoNSR};
  db::Query qrChecaNsrExiste{Conexao, db::StatementId::qrChecaNsrExiste};
  db::Query SqlInsertRepMovimentacao{Conexao, db::StatementId::SqlInsertRepMovimentacao};
  db::Query qrGetDescModelo{Conexao, db::StatementId::qrGetDescModelo};

 private:
  LogSink& log_;
  std::string connection_library_;
};

// Fixed log texts of the connection step.
inline constexpr const char* kModuloNaoEncontrado =
    "O Banco de Dados não foi conectado! Não foi encontrado o módulo Varzo_Con.Dll.  ";
inline constexpr const char* kErroAoConectar = "Erro ao conectar com o banco de dados  ";
inline constexpr const char* kConectadoComSucesso = "Banco de dados conectado com sucesso!!!  ";

}  // namespace pontalis
