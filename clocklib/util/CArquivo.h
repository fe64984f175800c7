#ifndef VEXOR_UTIL_CARQUIVO_H
#define VEXOR_UTIL_CARQUIVO_H

#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include "util/ArquivoAnexo.h"
#include "util/base.h"

namespace vexor {

// Path texts hold at most 511 characters, written lines at most 511 characters, read lines at
// most 511 characters; the buffers given to Ler_linha are 512 bytes.
inline constexpr std::size_t kTamanhoCaminho = 512;
inline constexpr std::size_t kTamanhoLinha = 512;

// A text file opened for appending and reading: created when missing, every write goes to its
// end as one piece (ArquivoAnexo), readable from the start. Its path is directory + separator +
// stem + optional date suffix + "." + extension; the directory defaults to the current working
// directory and the extension to "txt". A file that cannot be opened leaves the object without
// a file, and every write is then skipped. Nothing is ever written to the standard streams.
class CArquivo : public base {
 public:
  CArquivo(const char* stem, const char* directory, const char* extension, bool with_suffix,
           int suffix_kind);
  ~CArquivo() override = default;
  CArquivo(const CArquivo&) = delete;
  CArquivo& operator=(const CArquivo&) = delete;

  bool ArquivoOK() const { return anexo_.Aberto(); }
  const char* Caminho() const { return path_; }

  // Writes the text, preceded by a fresh timestamp prefix when asked; no line feed is added.
  void Gravar_Linha_Simples(const char* text, bool with_timestamp);
  void Gravar_Linha_SaltaLinha();
  // Timestamp prefix, "[ERRO] - ", text, " - ", the exception's message; a line feed only
  // when asked.
  void Gravar_Linha_Exception(const std::exception& error, const char* text,
                              bool line_feed = false);
  // Reads the next line (at most 511 characters) into a 512-byte buffer, cut at its first CR
  // or LF; false at the end of the file or without a file.
  bool Ler_linha(char* buffer);
  bool PosicionaInicio();

 protected:
  // Writes at most 511 characters of `line` (never splitting a UTF-8 sequence), followed by a
  // line feed when asked, in one append, so that writers sharing the file never cut into it.
  void WriteBounded(std::string_view line, bool line_feed = false);

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void CriarArquivo(const char* stem, const char* directory, const char* extension,
                    bool with_suffix, int suffix_kind);
  bool AbrirLeitura();

  ArquivoAnexo anexo_;
  std::unique_ptr<std::FILE, FileCloser> file_;  // for reading, opened on first use
  char path_[kTamanhoCaminho];
  char cwd_[kMaxCurrentPath];
};

}  // namespace vexor

#endif
