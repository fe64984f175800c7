#include "base/WorkDirectory.h"

#include <filesystem>
#include <system_error>

namespace pontalis {
namespace {

namespace fs = std::filesystem;

constexpr const char* kListingFailed =
    "Verifique se o usuário logado possui permissões de leitura e escrita no diretório do "
    "aplicativo";

}  // namespace

void ZeraDiretorio(const std::string& diretorio, LogSink& log) {
  std::error_code ec;
  fs::directory_iterator it(fs::path(diretorio), ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return;
    log.GeraLog("Erro", kListingFailed + ec.message());
    return;
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    std::error_code entry_ec;
    // A link to a directory counts as a directory, as the listing reports it.
    if (it->is_directory(entry_ec)) continue;
    fs::remove(it->path(), entry_ec);
  }
  if (ec) log.GeraLog("Erro", kListingFailed + ec.message());
}

}  // namespace pontalis
