#include "util/CLog.h"

#include <string>

namespace vexor {

void CLog::Gravar_Log_Simples(const char* text, int level) {
  const char* prefix = level == kNivelInfo    ? "[INFO] - "
                       : level == kNivelErro  ? "[ERRO] - "
                       : level == kNivelDebug ? "[DEBUG] - "
                                              : "";
  std::string line = prefix;
  line += text != nullptr ? text : "";
  Gravar_Linha_Simples(line.c_str(), true);
  Gravar_Linha_SaltaLinha();
}

void CLog::Gravar_Log_Exception(const std::exception& error, const char* text) {
  Gravar_Linha_Exception(error, text);
  Gravar_Linha_SaltaLinha();
}

}  // namespace vexor
