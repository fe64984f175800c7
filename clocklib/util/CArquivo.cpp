#include "util/CArquivo.h"

#include <cerrno>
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
    if (GetCurrentPath(cwd_, sizeof cwd_) == nullptr) cwd_[0] = '\0';
    if (with_suffix) DateTime(suffix_kind);
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    // snprintf cuts an over-long path at 511 characters.
    std::snprintf(path_, sizeof path_, "%s%c%s%s.%s", directory != nullptr ? directory : cwd_,
                  separator, stem != nullptr ? stem : "", with_suffix ? DateSuffix() : "",
                  extension != nullptr ? extension : "txt");
    file_.reset(std::fopen(path_, "a+"));
    if (!file_) {
      const int error = errno;
      std::fputs("arq == NULL\n", stdout);
      std::fprintf(stderr, "%s\n", std::strerror(error));
    }
  } catch (...) {
    std::fputs("Falha CArquivo::CriarArquivo\n", stdout);
    file_.reset();
  }
}

void CArquivo::WriteBounded(std::string_view line) {
  if (!file_) return;
  std::size_t n = line.size() < kTamanhoLinha ? line.size() : kTamanhoLinha - 1;
  // Back off over UTF-8 continuation bytes so a cut line stays valid text.
  if (n < line.size()) {
    while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
  }
  if (n > 0 && std::fwrite(line.data(), 1, n, file_.get()) != n) {
    std::fprintf(stderr, "%s\n", std::strerror(errno));
  }
  if (std::fflush(file_.get()) != 0) std::fprintf(stderr, "%s\n", std::strerror(errno));
}

void CArquivo::Gravar_Linha_Simples(const char* text, bool with_timestamp) {
  if (!file_) return;
  try {
    std::string line;
    if (with_timestamp) {
      DateTime(kSufixoSegundo);
      line = TimestampPrefix();
    }
    line += text != nullptr ? text : "";
    WriteBounded(line);
  } catch (...) {
    std::fputs("Falha CArquivo::Gravar_Linha_Simples\n", stdout);
  }
}

void CArquivo::Gravar_Linha_SaltaLinha() { WriteBounded("\n"); }

void CArquivo::Gravar_Linha_Exception(const std::exception& error, const char* text) {
  if (!file_) return;
  try {
    DateTime(kSufixoSegundo);
    std::string line = TimestampPrefix();
    line += "[ERRO] - ";
    line += text != nullptr ? text : "";
    line += " - ";
    line += error.what();
    WriteBounded(line);
  } catch (...) {
    std::fputs("Falha CArquivo::Gravar_Linha_Simples\n", stdout);
  }
}

bool CArquivo::Ler_linha(char* buffer) {
  if (!file_ || buffer == nullptr) return false;
  if (std::fgets(buffer, static_cast<int>(kTamanhoLinha), file_.get()) == nullptr) {
    buffer[0] = '\0';
    return false;
  }
  buffer[std::strcspn(buffer, "\r\n")] = '\0';
  return true;
}

bool CArquivo::PosicionaInicio() {
  if (!file_) return false;
  return std::fseek(file_.get(), 0, SEEK_SET) == 0;
}

}  // namespace vexor
