/*
 * Builds a path from directory, stem, optional date suffix and extension, then opens it for
 * appending through ArquivoAnexo. Every write goes through WriteBounded, which cuts the line to
 * fit and appends it in one call. Reading uses a separate stdio stream opened on the same path on
 * first use, and only while the append handle is open.
 */
#include "util/CArquivo.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace vexor {

CArquivo::CArquivo(const char* stem, const char* directory, const char* extension, bool with_suffix,
                   int suffix_kind)
    : path_{}, cwd_{} {
  CriarArquivo(stem, directory, extension, with_suffix, suffix_kind);
}

void CArquivo::CriarArquivo(const char* stem, const char* directory, const char* extension,
                            bool with_suffix, int suffix_kind) {
  try {
    // A directory that cannot be read leaves cwd_ empty, so it contributes no text to the path.
    if (GetCurrentPath(cwd_, sizeof cwd_) == nullptr) cwd_[0] = '\0';
    // Refreshes the date suffix before snprintf reads it through DateSuffix.
    if (with_suffix) DateTime(suffix_kind);
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    const int n = std::snprintf(path_, sizeof path_, "%s%c%s%s.%s",
                                directory != nullptr ? directory : cwd_, separator,
                                stem != nullptr ? stem : "", with_suffix ? DateSuffix() : "",
                                extension != nullptr ? extension : "txt");
    // A path that does not fit would name another file: none is opened.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path_) return;
    // A failed open leaves anexo_ closed, so ArquivoOK is false and every write returns early.
    anexo_.Abrir(path_);
  } catch (...) {
    // Any exception during construction leaves the object without an open file.
    anexo_.Fechar();
  }
}

bool CArquivo::AbrirLeitura() {
  if (!anexo_.Aberto()) return false;
  // Opened once and kept, so later reads continue where the last one stopped.
  if (!file_) file_.reset(std::fopen(path_, "r"));
  return file_ != nullptr;
}

void CArquivo::WriteBounded(std::string_view line, bool line_feed) {
  if (!anexo_.Aberto()) return;
  // A line of 600 bytes keeps 511; if byte 511 continues a UTF-8 sequence, n moves back to that
  // sequence's lead byte, dropping the partial character.
  std::size_t n = line.size() < kTamanhoLinha ? line.size() : kTamanhoLinha - 1;
  // Back off over UTF-8 continuation bytes so a cut line stays valid text.
  if (n < line.size()) {
    while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
  }
  // One byte more than kTamanhoLinha holds 511 characters plus the optional line feed.
  char bytes[kTamanhoLinha + 1];
  std::memcpy(bytes, line.data(), n);
  if (line_feed) bytes[n++] = '\n';
  // A failed write leaves the line out; the log is no reason to fail a command.
  anexo_.Anexar(bytes, n);
}

void CArquivo::Gravar_Linha_Simples(const char* text, bool with_timestamp) {
  if (!anexo_.Aberto()) return;
  try {
    std::string line;
    if (with_timestamp) {
      // Also rewrites the date suffix, which is harmless because path_ was already built.
      DateTime(kSufixoSegundo);
      line = TimestampPrefix();
    }
    line += text != nullptr ? text : "";
    WriteBounded(line);
  } catch (...) {
    // The line is dropped.
  }
}

// Writes the line feed as a one-byte line rather than through the line_feed flag.
void CArquivo::Gravar_Linha_SaltaLinha() { WriteBounded("\n"); }

void CArquivo::Gravar_Linha_Exception(const std::exception& error, const char* text,
                                      bool line_feed) {
  if (!anexo_.Aberto()) return;
  try {
    DateTime(kSufixoSegundo);
    std::string line = TimestampPrefix();
    line += "[ERRO] - ";
    line += text != nullptr ? text : "";
    line += " - ";
    line += error.what();
    WriteBounded(line, line_feed);
  } catch (...) {
    // The line is dropped.
  }
}

bool CArquivo::Ler_linha(char* buffer) {
  if (buffer == nullptr || !AbrirLeitura()) return false;
  // A line longer than 511 characters is returned in pieces over successive calls.
  if (std::fgets(buffer, static_cast<int>(kTamanhoLinha), file_.get()) == nullptr) {
    buffer[0] = '\0';
    return false;
  }
  buffer[std::strcspn(buffer, "\r\n")] = '\0';
  return true;
}

bool CArquivo::PosicionaInicio() {
  if (!AbrirLeitura()) return false;
  return std::fseek(file_.get(), 0, SEEK_SET) == 0;
}

}  // namespace vexor
