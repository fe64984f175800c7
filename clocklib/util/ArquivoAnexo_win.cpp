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
  // one piece, whoever else appends to it. FILE_READ_DATA allows the byte-range lock below.
  HANDLE h = ::CreateFileA(caminho, FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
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
  // Appends are one piece on NTFS by themselves; an exclusive lock on one byte far past any
  // data also keeps them whole where the system finds the end of the file and then writes
  // there in two steps (as Wine does), for every handle of every process on the file.
  OVERLAPPED marca{};
  marca.Offset = 0xFFFFFFFEu;
  marca.OffsetHigh = 0x7FFFFFFFu;
  const bool travado =
      ::LockFileEx(AsHandle(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &marca) != FALSE;
  DWORD escritos = 0;
  const bool escrito =
      ::WriteFile(AsHandle(handle_), dados, static_cast<DWORD>(tamanho), &escritos, nullptr) !=
      FALSE;
  if (travado) ::UnlockFileEx(AsHandle(handle_), 0, 1, 0, &marca);
  return escrito && escritos == tamanho;
}

void ArquivoAnexo::Fechar() {
  if (Aberto()) ::CloseHandle(AsHandle(handle_));
  handle_ = kInvalido;
}

}  // namespace vexor
