#ifndef VEXOR_UTIL_CARQUIVO_H
#define VEXOR_UTIL_CARQUIVO_H

#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include "util/base.h"

namespace vexor {

// Path texts hold at most 511 characters, written lines at most 511 characters, read lines at
// most 511 characters; the buffers given to Ler_linha are 512 bytes.
inline constexpr std::size_t kTamanhoCaminho = 512;
inline constexpr std::size_t kTamanhoLinha = 512;

// A text file opened for appending and reading ("a+"): created when missing, every write goes
// to its end, readable from the start. Its path is directory + separator + stem + optional
// date suffix + "." + extension; the directory defaults to the current working directory and
// the extension to "txt". A file that cannot be opened leaves the object without a file, and
// every write is then skipped.
class CArquivo : public base {
 public:
  CArquivo(const char* stem, const char* directory, const char* extension, bool with_suffix,
           int suffix_kind);
  ~CArquivo() override = default;
  CArquivo(const CArquivo&) = delete;
  CArquivo& operator=(const CArquivo&) = delete;

  bool ArquivoOK() const { return file_ != nullptr; }
  const char* Caminho() const { return path_; }

  // Writes the text, preceded by a fresh timestamp prefix when asked; no line feed is added.
  void Gravar_Linha_Simples(const char* text, bool with_timestamp);
  void Gravar_Linha_SaltaLinha();
  // Timestamp prefix, "[ERRO] - ", text, " - ", the exception's message; no line feed.
  void Gravar_Linha_Exception(const std::exception& error, const char* text);
  // Reads the next line (at most 511 characters) into a 512-byte buffer, cut at its first CR
  // or LF; false at the end of the file or without a file.
  bool Ler_linha(char* buffer);
  bool PosicionaInicio();

 protected:
  // Writes at most 511 characters of `line` (never splitting a UTF-8 sequence) and flushes.
  void WriteBounded(std::string_view line);

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void CriarArquivo(const char* stem, const char* directory, const char* extension,
                    bool with_suffix, int suffix_kind);

  std::unique_ptr<std::FILE, FileCloser> file_;
  char path_[kTamanhoCaminho];
  char cwd_[kMaxCurrentPath];
};

}  // namespace vexor

#endif
