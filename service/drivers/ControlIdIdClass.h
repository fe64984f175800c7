#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "drivers/Json.h"
#include "drivers/RestPadrao.h"
#include "host/LogSink.h"

namespace pontalis {

struct IdClassSettings {
  // Waiting budget handed to every REST call (ms): an empty answer costs
  // half of it.
  int waiting_ms = 10000;
  // Time-out of the AFD download (ms). The clocks answer it in seconds; the
  // bound keeps a clock that stops answering from holding the cycle forever.
  int afd_timeout_ms = 300000;
  // Local time used for the punch file's name.
  std::function<std::tm()> now;
};

// Driver of the "IDCLASS" (Portaria 1510) and "IDCLASS671" (Portaria 671)
// clocks over their HTTPS/JSON interface. One object serves one operation:
// login, one request, logout.
class TControl_Id_IdClass {
 public:
  TControl_Id_IdClass(TRestPadrao& rest, LogSink& log, IdClassSettings settings = {});

  // 1 when at least one element of the clock's answer counts as success (or
  // the clock answered with nothing, i.e. {}), else 0. Raises after logging
  // when the login answer or the request cannot be read.
  int Control_Id_IdClass_CadastrarEmpregado(const std::string& sIp, const std::string& sBars,
                                            const std::string& sCodigo, const std::string& sNome,
                                            const std::string& sPassword, std::string sPis,
                                            const std::string& sCPF, const std::string& sModelo);
  int Control_Id_IdClass_ExcluirEmpregado(const std::string& sIp, std::string sPis_Func,
                                          const std::string& sModelo, const std::string& sCpf);
  // Saves the clock's AFD answer from Max_NSR on into Caminho under a
  // time-named file: 1 when the answer was not empty, -1 when it was, 0 when
  // the download failed (no answer, or an HTTP error status).
  int Control_Id_IdClass_ExportaAFDRegistro3(const std::string& sIp, const std::string& Max_NSR,
                                             const std::string& Caminho);

  const std::string& Sessao() const { return sSessao; }

  // The PIS as the clock takes it: a text longer than 11 characters loses
  // its first character (the padding zero) and keeps at most 12 after it.
  static std::string CortaPis(const std::string& pis);
  // The registration body: one user object with the members admin, bars,
  // code, name, password, pis, cpf (Portaria 671 form only), rfid, templates.
  // Texts are reduced to ASCII; none when a numeric member is not a number.
  static std::optional<Json> CorpoCadastro(const std::string& sBars, const std::string& sCodigo,
                                           const std::string& sNome, const std::string& sPassword,
                                           const std::string& pis, const std::string& sCPF,
                                           bool portaria671);

 private:
  std::string IniciarSessao(const std::string& ip);
  void EncerrarSessao(const std::string& ip);
  Json Chamar(const std::string& ip, const std::string& recurso, const std::optional<Json>& corpo);
  // 1 when an element's text starts with `sucesso` or is "{}", or when the
  // answer is empty; every other element is logged behind prefixo_erro.
  int LeResposta(const Json& resposta, std::string_view sucesso, const std::string& prefixo_erro);

  TRestPadrao& rest_;
  LogSink& log_;
  IdClassSettings settings_;
  std::string sSessao;
};

}  // namespace pontalis
