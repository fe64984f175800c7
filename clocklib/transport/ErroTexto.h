#ifndef VEXOR_TRANSPORT_ERROTEXTO_H
#define VEXOR_TRANSPORT_ERROTEXTO_H

#include <string>
#include <utility>

namespace vexor {

// The error the transport and the command helpers raise: a Portuguese text that the command
// processor logs and turns into a result code. Deliberately not a std::exception, so that the
// processor's handlers can tell it from a standard exception.
class ErroTexto {
 public:
  explicit ErroTexto(std::string texto) : texto_(std::move(texto)) {}
  const std::string& Texto() const { return texto_; }

 private:
  std::string texto_;
};

}  // namespace vexor

#endif
