/*
 * Reads a clock's serial number in one session: connect, ask the SDK, then disconnect on every
 * path, including when the SDK throws and the exception is passed on.
 */
#include "drivers/TextUtil.h"
#include "drivers/Vx7100In.h"

namespace pontalis {

int TVx7100in::VX7100IN_NumeroSerie(int IDequipamento, const std::string& EnderecoIpAtual,
                                    const std::string& ChaveAcesso, const std::string& Porta,
                                    const std::string& CPF, std::string& serie) {
  // A failed connection returns -2 at once, so no disconnect is issued for it.
  if (VX7100IN_Conectar(IDequipamento, EnderecoIpAtual, ParaInteiro(Porta), CPF, ChaveAcesso) != 1)
    return -2;
  bool lido = false;
  try {
    lido = Sdk().GetSerialNumber(IDequipamento, serie);
  } catch (...) {
    // The session ends with the call, whatever the SDK raised.
    VX7100IN_Desconectar();
    throw;
  }
  VX7100IN_Desconectar();
  return lido ? 1 : -2;
}

}  // namespace pontalis
