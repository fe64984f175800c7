#ifndef VEXOR_UTIL_CLOG_H
#define VEXOR_UTIL_CLOG_H

#include <exception>

#include "util/CArquivo.h"

namespace vexor {

// Log levels of Gravar_Log_Simples; any other value writes no level prefix.
inline constexpr int kNivelNenhum = 0;
inline constexpr int kNivelInfo = 1;
inline constexpr int kNivelErro = 2;
inline constexpr int kNivelDebug = 3;

// A log file: one line per call, opened by the local time and a level prefix.
class CLog : private CArquivo {
 public:
  CLog(const char* stem, const char* directory, const char* extension, bool with_suffix,
       int suffix_kind)
      : CArquivo(stem, directory, extension, with_suffix, suffix_kind) {}

  using CArquivo::ArquivoOK;
  using CArquivo::Caminho;

  // Timestamp prefix + level prefix + text (at most 511 characters) and the line feed, in one
  // append: lines of calls running at the same time never interleave.
  void Gravar_Log_Simples(const char* text, int level);
  // Timestamp prefix, "[ERRO] - ", text, " - ", the exception's message and a line feed.
  void Gravar_Log_Exception(const std::exception& error, const char* text);
};

}  // namespace vexor

#endif
