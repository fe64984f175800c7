#ifndef VEXOR_UTIL_ARQUIVOANEXO_H
#define VEXOR_UTIL_ARQUIVOANEXO_H

#include <cstddef>
#include <cstdint>

namespace vexor {

// A file opened for appending only, created when missing, shared with every other writer of
// the same path (other threads and processes included). Each Anexar is one system call that
// the system places at the file's end as a whole: on POSIX a write() on a descriptor opened
// with O_APPEND, on Windows one WriteFile on a handle opened with FILE_APPEND_DATA alone. A
// line written in one Anexar therefore never interleaves with another writer's line.
class ArquivoAnexo {
 public:
  ArquivoAnexo() = default;
  ~ArquivoAnexo() { Fechar(); }
  ArquivoAnexo(const ArquivoAnexo&) = delete;
  ArquivoAnexo& operator=(const ArquivoAnexo&) = delete;

  // Opens (creating) the path; false when it cannot be opened.
  bool Abrir(const char* caminho);
  bool Aberto() const { return handle_ != kInvalido; }
  // Appends the bytes in one write; false when they were not all written.
  bool Anexar(const char* dados, std::size_t tamanho);
  void Fechar();

 private:
  static constexpr std::intptr_t kInvalido = -1;
  std::intptr_t handle_ = kInvalido;
};

}  // namespace vexor

#endif
