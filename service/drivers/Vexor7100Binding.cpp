/*
 * Builds the dispatcher's default clock settings from the service configuration: the device
 * library's functions taken at link time, the platform's VX7100-IN SDK factory, the operator CPF
 * and the download limits for idclass clocks.
 */
#include "drivers/ComunicaRep.h"
#include "drivers/OperatorCpf.h"
#include "drivers/Vexor7100Functions.h"

namespace pontalis {

Vexor7100Functions LinkedVexor7100() {
  Vexor7100Functions functions;
  functions.CadastrarEmpregado = &VX7100_CadastrarEmpregado;
  functions.ExcluirEmpregado = &VX7100_ExcluirEmpregado;
  functions.ExportaAFDRegistro3 = &VX7100_ExportaAFDRegistro3;
  functions.RecuperarNumeroSerie = &VX7100_RecuperarNumeroSerie;
  return functions;
}

ComunicaRepSettings ComunicaRepPadrao(const Settings& configuracao) {
  ComunicaRepSettings settings;
  settings.vexor7100 = LinkedVexor7100();
  settings.vx7100in_sdk = CreateVx7100InSdk;
  settings.vx7100in.cpf_operador = CpfOperadorConfigurado(configuracao.cpf_operador);
  // The configuration counts seconds and the setting milliseconds, so 120 becomes 120000.
  settings.idclass.afd_max_ms = configuracao.idclass_download_max_s * 1000;
  settings.idclass.afd_max_bytes = configuracao.idclass_download_max_bytes;
  return settings;
}

}  // namespace pontalis
