/*
 * Collects the device library's date and time functions, read and set, as imported at link time.
 */
#include "drivers/ClockTime.h"

namespace pontalis {

Vexor7100TimeFunctions LinkedVexor7100Time() {
  Vexor7100TimeFunctions functions;
  functions.RecuperarDataHora = &VX7100_RecuperarDataHoraEquipamento;
  functions.ConfigurarDataHora = &VX7100_ConfigurarDataHoraEquipamento;
  return functions;
}

}  // namespace pontalis
