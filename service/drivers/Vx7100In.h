#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "drivers/OperatorCpf.h"
#include "drivers/Vx7100InSdk.h"
#include "base/LogSink.h"

namespace pontalis {

struct Vx7100InSettings {
  // Operator presented to the clock when the caller passes "0".
  std::string cpf_operador = kCpfOperadorPadrao;
  // Pause before each registration and after each export (ms): the clocks
  // need it between sessions.
  int pausa_ms = 1000;
  // Local time used for the punch file's name.
  std::function<std::tm()> now;
};

// Driver of the "VX7100-IN" clocks over the maker's SDK. One object serves
// one dispatcher request; the SDK object lives as long as the driver.
class TVx7100in {
 public:
  TVx7100in(LogSink& log, const Vx7100InSdkFactory& sdk, Vx7100InSettings settings = {});

  // 1 when connected, else the SDK's last error code (-9 when it has none).
  int VX7100IN_Conectar(int IdEquipamento, const std::string& enderecoIP, int porta,
                        std::string CPF, const std::string& ChaveAcesso);
  void VX7100IN_Desconectar();
  // 1 when the clock stored the employee, -2 otherwise (the reason is in the
  // service log). The clock is re-enabled and disconnected on every path;
  // an error there is raised.
  int VX7100IN_CadastrarEmpregado(int IDequipamento, const std::string& EnderecoIpAtual,
                                  const std::string& ChaveAcesso, const std::string& Porta,
                                  const std::string& cpfOperador, const std::string& Matricula,
                                  const std::string& NomeEmpregado,
                                  const std::string& SenhaEmpregado,
                                  const std::string& NumeroCartao, const std::string& NumeroPIS,
                                  const std::string& NumeroCPF, int tipoUsuario);
  // 1 when the clock removed the user, else the SDK's last error code (0 when
  // it has none). Errors (a non-numeric port, a missing SDK) are raised. The
  // clock is enabled again (EnableDevice(1, true)) and disconnected on every
  // path.
  int VX7100IN_ExcluirEmpregado(int IDequipamento, const std::string& EnderecoIpAtual,
                                const std::string& ChaveAcesso, const std::string& Porta,
                                const std::string& cpfOperador, const std::string& Matricula);
  // Writes the punches from NSR on into Caminho as 37-character lines; 1 when
  // the file was written, -2 when the connection or anything else failed.
  int VX7100IN_ExportaAFDRegistro3(int IDequipamento, const std::string& EnderecoIpAtual,
                                   const std::string& ChaveAcesso, const std::string& Porta,
                                   int NSR, const std::string& CPF, const std::string& Caminho);

  // Connects, reads the clock's serial number into `serie` and disconnects;
  // 1 when it was read, -2 when the connection or the reading failed.
  // Errors (a non-numeric port, a missing SDK) are raised.
  int VX7100IN_NumeroSerie(int IDequipamento, const std::string& EnderecoIpAtual,
                           const std::string& ChaveAcesso, const std::string& Porta,
                           const std::string& CPF, std::string& serie);

  // One punch file line: NSR (zero-padded to 9), "000", DDMMYYYY with the
  // month counted from 1, "0", HHMM, "0", PIS characters 2 to 12.
  static std::string LinhaPonto(std::string nsr, const std::string& pis, int ano, int mes0, int dia,
                                int hora, int minuto);

 private:
  Vx7100InSdk& Sdk();

  LogSink& log_;
  Vx7100InSettings settings_;
  std::unique_ptr<Vx7100InSdk> sdk_;
};

}  // namespace pontalis
