/*
 * Gets each cycle's connection string from a connection library loaded anew on every call, and
 * tests it on the shared connection. Conectar resets Conexao and applies the configured limits,
 * then CarregarConexao calls the library's export, sets the string, and opens and closes the
 * connection once. StringDeConexao calls the same export but touches no connection and writes no
 * log. The library is released when the local DynamicLibrary goes out of scope.
 */
#include "sync/TdmPrincipal.h"

#include <exception>

#include "base/ExecutablePath.h"
#include "platform/ConnectionLibrary.h"
#include "platform/DynamicLibrary.h"
#include "sync/db/DatabaseError.h"

namespace pontalis {
namespace {

// A configured path is tried alone, with no fallback; otherwise the file beside the executable
// wins over the one the system search finds.
DynamicLibrary LoadConnectionLibrary(const std::string& configured) {
  if (!configured.empty()) return DynamicLibrary::Open(configured);
  DynamicLibrary beside = DynamicLibrary::Open(ExecutableDirectory() + kConnectionLibraryFile);
  if (beside.IsLoaded()) return beside;
  return DynamicLibrary::Open(kConnectionLibraryFile);
}

}  // namespace

TdmPrincipal::TdmPrincipal(LogSink& log, std::string connection_library)
    : log_(log), connection_library_(std::move(connection_library)) {}

bool TdmPrincipal::Conectar() {
  try {
    Conexao.Close();
    // Clearing first means a failure before the new string is set leaves no earlier cycle's string
    // on Conexao.
    Conexao.SetConnectionString({});
    // The limits count for the next open, which happens inside CarregarConexao, so they must be
    // set before it.
    AplicaLimites();
    return CarregarConexao(Conexao);
  } catch (const std::exception& e) {
    log_.GeraLog("Erro:", std::string(kErroAoConectar) + e.what());
  }
  return false;
}

std::string TdmPrincipal::StringDeConexao() const {
  try {
    DynamicLibrary library = LoadConnectionLibrary(connection_library_);
    if (!library.IsLoaded()) return {};
    void* address = library.Symbol(kConnectionExport);
    if (address == nullptr) return {};
    OleString text;
    reinterpret_cast<ConexaoVarzoFn>(address)(text.Address(), 0);
    return text.ToUtf8();
  } catch (const std::exception&) {
    return {};
  }
}

bool TdmPrincipal::CarregarConexao(db::Connection& connection) {
  DynamicLibrary library = LoadConnectionLibrary(connection_library_);
  if (!library.IsLoaded()) {
    log_.GeraLog("Erro", kModuloNaoEncontrado);
    return false;
  }
  try {
    void* address = library.Symbol(kConnectionExport);
    // A missing export becomes an exception, so the catch below logs it with the library's error
    // text like any other failure.
    if (address == nullptr) throw db::DatabaseError(library.Error());
    const auto conexao_varzo = reinterpret_cast<ConexaoVarzoFn>(address);
    {
      OleString text;
      conexao_varzo(text.Address(), 0);
      connection.SetConnectionString(text.ToUtf8());
    }
    // Opening and closing at once only proves the string works; nothing stays open.
    connection.Open();
    connection.Close();
    log_.GeraLog("Info", kConectadoComSucesso);
    return true;
  } catch (const std::exception& e) {
    // Reasons come without passwords (see Connection).
    log_.GeraLog("Erro", std::string(kErroAoConectar) + e.what());
  }
  return false;
  // The library goes with `library` on every path.
}

}  // namespace pontalis
