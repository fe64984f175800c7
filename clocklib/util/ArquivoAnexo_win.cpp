#include <windows.h>

#include "util/ArquivoAnexo.h"

namespace vexor {
namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

bool ArquivoAnexo::Abrir(const char* caminho) {
  Fechar();
  if (caminho == nullptr) return false;
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every WriteFile lands at the end of the file as
  // one piece, whoever else appends to it.
  HANDLE h = ::CreateFileA(caminho, FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

bool ArquivoAnexo::Anexar(const char* dados, std::size_t tamanho) {
  if (!Aberto()) return false;
  if (tamanho == 0) return true;
  if (tamanho > 0x7FFFFFFF) return false;
  DWORD escritos = 0;
  if (!::WriteFile(AsHandle(handle_), dados, static_cast<DWORD>(tamanho), &escritos, nullptr)) {
    return false;
  }
  return escritos == tamanho;
}

void ArquivoAnexo::Fechar() {
  if (Aberto()) ::CloseHandle(AsHandle(handle_));
  handle_ = kInvalido;
}

}  // namespace vexor
