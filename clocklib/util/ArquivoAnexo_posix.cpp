/*
 * POSIX side of ArquivoAnexo: an O_APPEND descriptor is kept in handle_, so each write lands at
 * the file's end.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/ArquivoAnexo.h"

namespace vexor {

bool ArquivoAnexo::Abrir(const char* caminho) {
  Fechar();
  if (caminho == nullptr) return false;
  int fd;
  do {
    // Mode 0666 is further reduced by the process umask.
    fd = ::open(caminho, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool ArquivoAnexo::Anexar(const char* dados, std::size_t tamanho) {
  if (!Aberto()) return false;
  if (tamanho == 0) return true;
  ssize_t n;
  do {
    n = ::write(static_cast<int>(handle_), dados, tamanho);
  } while (n < 0 && errno == EINTR);
  // A partial write counts as failure, and its rest is not retried, so a line is either whole or
  // reported.
  return n == static_cast<ssize_t>(tamanho);
}

void ArquivoAnexo::Fechar() {
  if (Aberto()) ::close(static_cast<int>(handle_));
  handle_ = kInvalido;
}

}  // namespace vexor
