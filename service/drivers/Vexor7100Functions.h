#pragma once

#include "Vexor7100.h"

namespace pontalis {

// The functions of the device library the service calls. The service
// program imports them by name at load time (LinkedVexor7100); tests may hand
// the dispatcher others.
struct Vexor7100Functions {
  decltype(&VX7100_CadastrarEmpregado) CadastrarEmpregado = nullptr;
  decltype(&VX7100_ExcluirEmpregado) ExcluirEmpregado = nullptr;
  decltype(&VX7100_ExportaAFDRegistro3) ExportaAFDRegistro3 = nullptr;
  // Confirms before a collection that the address answers as the row's clock.
  decltype(&VX7100_RecuperarNumeroSerie) RecuperarNumeroSerie = nullptr;
};

// The load-time imports of the device library. Defined in its own source
// file, so only programs that use it need the library to link.
Vexor7100Functions LinkedVexor7100();

}  // namespace pontalis
