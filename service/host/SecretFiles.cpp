/*
 * Logs a warning for each given secret file that every account may read; ReadableByOthers, defined
 * per platform, does the check.
 */
#include "host/SecretFiles.h"

namespace pontalis {

void WarnReadableSecrets(LogSink& log, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // A missing file, or one that cannot be examined, yields false here, so it produces no line.
    if (!ReadableByOthers(path)) continue;
    log.GeraLog("Erro", "O arquivo " + path +
                            " pode ser lido por qualquer usuário; deixe a leitura só para o "
                            "usuário do serviço e os administradores (no Linux: chmod o-rwx; no "
                            "Windows: icacls, sem herança para Usuários)");
  }
}

}  // namespace pontalis
