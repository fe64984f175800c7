#pragma once

#include <memory>
#include <string>

#include "base/LogSink.h"
#include "drivers/ControlIdIdClass.h"
#include "drivers/RestPadrao.h"
#include "drivers/Vexor7100Functions.h"
#include "drivers/Vx7100In.h"
#include "drivers/Vx7100InSdk.h"
#include "settings/Settings.h"

namespace pontalis {

struct ComunicaRepSettings {
  Vexor7100Functions vexor7100;  // the "VX7100" branch; null functions give -1
  Vx7100InSdkFactory vx7100in_sdk;
  Vx7100InSettings vx7100in;  // operator CPF, pauses
  IdClassSettings idclass;
};

// What the service program runs with: the linked device library, the
// platform's SDK, the operator CPF of the settings (CPF_OPERADOR, which
// PONTALIS_CPF_OPERADOR overrides; an invalid CPF keeps the default). Needs
// the device library to link (see LinkedVexor7100).
ComunicaRepSettings ComunicaRepPadrao(const Settings& configuracao);

// The login of the HTTPS clock with this serial: its "[relogio SERIAL]"
// section's usuario and senha where set, else IDCLASS_USER and
// IDCLASS_PASSWORD.
IdClassLogin IdClassLoginFor(const Settings& configuracao, const std::string& serial);

// Chooses the clock driver by the model string (exact match, case matters):
// "VX7100" the device library, "VX7100-IN" TVx7100in, "IDCLASS" and
// "IDCLASS671" TControl_Id_IdClass; any other model gives -1. Each call gets
// a fresh driver, freed before the call returns. Results: 1 success, -1 no
// driver (or an error before a result), -2 the driver reported failure,
// other values are driver codes. Errors of the Control iD driver, of the
// VX7100-IN removal and export, and of the final disconnect are raised to
// the caller after the driver was freed.
class TComunicaRep {
 public:
  TComunicaRep(LogSink& log, TRestPadrao& rest, ComunicaRepSettings settings);
  // With a REST helper of its own (not null), so that dispatchers working at the same
  // time never wait for each other's busy flag.
  TComunicaRep(LogSink& log, std::unique_ptr<TRestPadrao> rest, ComunicaRepSettings settings);

  int IncluirEmpregado(const std::string& MODELO_REP, const std::string& IP,
                       const std::string& CHAVE_ACESSO, const std::string& PORTA,
                       const std::string& NOME, const std::string& SENHA, const std::string& CARTAO,
                       const std::string& PIS, const std::string& CPF, const std::string& TIPO,
                       const std::string& COD_FUNC, const std::string& ID_EQUIPAMENTO,
                       const std::string& SCOD_BARRAS);
  int ExcluirEmpregado(const std::string& MODELO_REP, const std::string& IP,
                       const std::string& CHAVE_ACESSO, const std::string& PORTA,
                       const std::string& PIS, const std::string& COD_FUNC, int ID_EQUIPAMENTO,
                       const std::string& sCpf);
  int ExportaAFDRegistro3(const std::string& IP, const std::string& CHAVEACESSO,
                          const std::string& PORTA, int NSR, const std::string& caminho,
                          const std::string& MODELO, int ID_EQUIPAMENTO);

  // Reads the clock's serial number into `serie` for the models that can be
  // asked for it apart from their punches: "VX7100" through the device
  // library, "VX7100-IN" through the SDK. 1 when read; 0 for the other
  // models (the iDClass clocks name themselves in their AFD answer); -2 when
  // the clock did not tell. Errors of the VX7100-IN driver are raised.
  int LeNumeroSerie(const std::string& MODELO, const std::string& IP,
                    const std::string& CHAVEACESSO, const std::string& PORTA, int ID_EQUIPAMENTO,
                    std::string& serie);

  // The PIS as the device library checks it: the employee push pads it with
  // zeros to 12 digits; leading zeros are dropped while it is longer than 11.
  static std::string PisOnzeDigitos(std::string pis);
  // Whether IncluirEmpregado leaves this employee out without calling the
  // clock, for want of a PIS (its result is then -2 with nothing sent).
  static bool NaoEnviaSemPis(const std::string& MODELO_REP, const std::string& PIS);

 private:
  std::unique_ptr<TVx7100in> NovoVx7100in();
  std::unique_ptr<TControl_Id_IdClass> NovoIdClass();

  LogSink& log_;
  std::unique_ptr<TRestPadrao> own_rest_;  // empty when the helper is borrowed
  TRestPadrao& rest_;
  ComunicaRepSettings settings_;
  // The VX7100-IN driver of the call in progress; empty between calls.
  std::unique_ptr<TVx7100in> vx7100in_;
};

}  // namespace pontalis
