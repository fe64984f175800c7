/*
 * Writes log lines by building the timestamp and level prefixes and passing the whole line to
 * CArquivo's bounded append, always adding a line feed.
 */
#include "util/CLog.h"

#include <string>

namespace vexor {

void CLog::Gravar_Log_Simples(const char* text, int level) {
  // Unknown levels, including kNivelNenhum, get an empty prefix.
  const char* prefix = level == kNivelInfo    ? "[INFO] - "
                       : level == kNivelErro  ? "[ERRO] - "
                       : level == kNivelDebug ? "[DEBUG] - "
                                              : "";
  if (!ArquivoOK()) return;
  try {
    DateTime(kSufixoSegundo);
    std::string line = TimestampPrefix();
    line += prefix;
    line += text != nullptr ? text : "";
    WriteBounded(line, true);
  } catch (...) {
    // The line is dropped.
  }
}

void CLog::Gravar_Log_Exception(const std::exception& error, const char* text) {
  // Forwards with line_feed set, unlike CArquivo's default.
  Gravar_Linha_Exception(error, text, true);
}

}  // namespace vexor
