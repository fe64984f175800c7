#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/LogSink.h"
#include "drivers/ClockTrust.h"
#include "drivers/Json.h"
#include "drivers/RestPadrao.h"

namespace pontalis {

// Why an IDCLASS671 removal of an employee without a CPF is not sent.
inline constexpr const char* kSemCpfNaoEnviado = "funcionário sem CPF: não enviado";
struct IdClassLogin {
  std::string user;
  std::string password;  // never logged or shown
};

struct IdClassSettings {
  // Waiting budget handed to every REST call (ms): an empty answer costs
  // half of it.
  int waiting_ms = 10000;
  // The AFD download fails when no byte arrived for this long (ms).
  int afd_timeout_ms = 60000;
  // ... and when it lasts longer than this (ms) or its answer grows beyond
  // this many bytes: a clock used for years answers millions of records in
  // well under both, a clock that drips or never ends holds neither the
  // cycle nor the disk.
  int afd_max_ms = 600000;
  long long afd_max_bytes = 1024LL * 1024 * 1024;
  // Local time used for the punch file's name.
  std::function<std::tm()> now;
  // How the clock at an address is trusted; null: any certificate.
  ClockTrust* trust = nullptr;
  // The login of the clock at an address; null: IDCLASS_USER and
  // IDCLASS_PASSWORD's defaults.
  std::function<IdClassLogin(const std::string& address)> login;
};

// Driver of the "IDCLASS" (Portaria 1510) and "IDCLASS671" (Portaria 671)
// clocks over their HTTPS/JSON interface. One object serves one operation:
// login, one request, logout. Without a session token from the login (a
// non-empty string member "session") nothing more is sent; after a login,
// every way out of the operation logs out. With a trust, every exchange
// judges the clock's certificate first: a refused key raises
// ServerKeyRefused before any request (the login included) is sent.
class TControl_Id_IdClass {
 public:
  TControl_Id_IdClass(TRestPadrao& rest, LogSink& log, IdClassSettings settings = {});

  // 1 when the clock accepted: it answered 2xx with the body {} (blanks
  // around allowed), or an element of its answer carries the success text
  // ("PIS já cadastrado:" here, "usuario não encontrado" for the removal);
  // else 0, with the answer's status and start logged. Raises after logging
  // when the request cannot be built or the answer cannot be read.
  int Control_Id_IdClass_CadastrarEmpregado(const std::string& sIp, const std::string& sBars,
                                            const std::string& sCodigo, const std::string& sNome,
                                            const std::string& sPassword, std::string sPis,
                                            const std::string& sCPF, const std::string& sModelo);
  // An IDCLASS671 removal without a CPF is not sent: 0, logged.
  int Control_Id_IdClass_ExcluirEmpregado(const std::string& sIp, std::string sPis_Func,
                                          const std::string& sModelo, const std::string& sCpf);
  // Saves the clock's AFD answer from Max_NSR on into Caminho under a
  // time-named file: 1 when the answer was not empty, -1 when it was, 0 when
  // the download failed (no answer, a status other than 2xx, an answer
  // reached through a redirect, or one beyond the bounds above).
  int Control_Id_IdClass_ExportaAFDRegistro3(const std::string& sIp, const std::string& Max_NSR,
                                             const std::string& Caminho);

  const std::string& Sessao() const { return sSessao; }

  // The PIS as the clock takes it: a text longer than 11 characters loses
  // its first character (the padding zero) and keeps at most 12 after it.
  static std::string CortaPis(const std::string& pis);
  // The removal body {"users":[N]}; an empty number gives {"users":[]}.
  // Raises for a number that is not one.
  static Json CorpoExclusao(const std::string& numero);
  // The registration body: one user object with the members admin, bars,
  // code, name, password, pis, cpf (Portaria 671 form only), rfid, templates.
  // Texts are reduced to ASCII; none when a numeric member is not a number.
  static std::optional<Json> CorpoCadastro(const std::string& sBars, const std::string& sCodigo,
                                           const std::string& sNome, const std::string& sPassword,
                                           const std::string& pis, const std::string& sCPF,
                                           bool portaria671);

 private:
  // Logs in and keeps the token in sSessao; false (logged) without one.
  bool IniciarSessao(const std::string& ip);
  // Logs out of sSessao once; raises when the answer cannot be read.
  void EncerrarSessao(const std::string& ip);
  void EncerrarSessaoAposFalha(const std::string& ip) noexcept;
  ServerTrust Confianca(const std::string& ip) const;
  // The token as it goes into a URL's query.
  std::string SessaoNaUrl() const;
  Json Chamar(const std::string& ip, const std::string& recurso, const std::optional<Json>& corpo);
  // 1 when the last answer was 2xx "{}" or an element's text starts with
  // `sucesso`; every other element is logged behind prefixo_erro, and a
  // failure once more with the answer's status and body.
  int LeResposta(const Json& resposta, std::string_view sucesso, const std::string& prefixo_erro);

  TRestPadrao& rest_;
  LogSink& log_;
  IdClassSettings settings_;
  std::string sSessao;
};

}  // namespace pontalis
