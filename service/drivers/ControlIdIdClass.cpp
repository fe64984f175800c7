#include "drivers/ControlIdIdClass.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "drivers/AsciiFallback.h"
#include "drivers/PunchFile.h"

namespace pontalis {
namespace {

constexpr const char* kModelo671 = "IDCLASS671";
constexpr const char* kLoginUser = "admin";
constexpr const char* kLoginPassword = "zulop";
// Answer texts that count as success: the clock already holds the PIS, or
// does not know the user that should go.
constexpr std::string_view kPisJaCadastrado = "PIS já cadastrado:";
constexpr std::string_view kUsuarioNaoEncontrado = "usuario não encontrado";
constexpr size_t kMaxPisLength = 11;
// The transport's own whole-exchange time-out counts in whole milliseconds
// from its own start, so it may end the download a little before this
// side's clock says the bound has passed.
constexpr std::chrono::milliseconds kFolgaDoPrazo{100};
// How much of a refused answer's body a log line shows.
constexpr size_t kCorpoNoLog = 200;

// Text value of an answer element: its first member's string characters,
// numeral or literal; objects and arrays give "". Raises for an element that
// is not an object or has no members.
std::string PrimeiroMembro(const Json& element) {
  if (!element.is_object() || element.empty())
    throw std::runtime_error("resposta inesperada do equipamento: " + JsonText(element));
  const Json& value = element.begin().value();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() || value.is_array()) return {};
  return JsonText(value);
}

// A decimal text as a JSON number (leading zeros allowed); none when the text
// is empty, holds anything but digits or does not fit 64 bits.
std::optional<Json> Numero(const std::string& text) {
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return Json(static_cast<std::uint64_t>(std::stoull(text)));
}

Json NumeroOuErro(const std::string& text) {
  auto number = Numero(text);
  if (!number) throw std::runtime_error("número inválido: \"" + text + "\"");
  return *number;
}

std::string BaseUrl(const std::string& ip) { return "https://" + ip + "/"; }

// A clock accepted a change when it answered 2xx with nothing but "{}"
// itself: an answer reached through a redirect is another page's answer
// (the change may never have reached the clock's handler).
bool RespostaVazia(int status, const std::string& body, bool redirected) {
  if (redirected) return false;
  const size_t first = body.find_first_not_of(" \t\r\n");
  const size_t last = body.find_last_not_of(" \t\r\n");
  return status >= 200 && status < 300 && first != std::string::npos &&
         body.compare(first, last - first + 1, "{}") == 0;
}

// The start of an answer body for a log line: at most kCorpoNoLog bytes, cut
// at a character boundary, control characters shown as blanks.
std::string InicioDoCorpo(const std::string& body) {
  size_t end = std::min(body.size(), kCorpoNoLog);
  while (end < body.size() && end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80)
    --end;
  std::string out = body.substr(0, end);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// A session token as a query value: everything but the unreserved characters
// is sent %XX-escaped, so a token holding "&", "#" or blanks stays one value.
std::string ValorNaUrl(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The token of a login answer: the text of a non-empty string member
// "session" of an element (the last such element wins); "" when none.
std::string TokenDaResposta(const Json& resposta) {
  std::string token;
  for (const Json& element : resposta) {
    if (!element.is_object()) continue;
    auto it = element.find("session");
    if (it != element.end() && it->is_string() && !it->get<std::string>().empty())
      token = it->get<std::string>();
  }
  return token;
}

}  // namespace

TControl_Id_IdClass::TControl_Id_IdClass(TRestPadrao& rest, LogSink& log, IdClassSettings settings)
    : rest_(rest), log_(log), settings_(std::move(settings)) {
  if (!settings_.now) settings_.now = LocalNow;
}

std::string TControl_Id_IdClass::CortaPis(const std::string& pis) {
  if (pis.size() <= kMaxPisLength) return pis;
  return pis.substr(1, 12);
}

std::optional<Json> TControl_Id_IdClass::CorpoCadastro(const std::string& sBars,
                                                       const std::string& sCodigo,
                                                       const std::string& sNome,
                                                       const std::string& sPassword,
                                                       const std::string& pis,
                                                       const std::string& sCPF, bool portaria671) {
  auto code = Numero(sCodigo);
  auto pis_number = Numero(pis);
  auto cpf = Numero(sCPF);
  if (!code || !pis_number || (portaria671 && !cpf)) return std::nullopt;
  Json user = Json::object();
  user["admin"] = false;
  user["bars"] = AsciiFallback(sBars);
  user["code"] = *code;
  user["name"] = AsciiFallback(sNome);
  user["password"] = AsciiFallback(sPassword);
  user["pis"] = *pis_number;
  if (portaria671) user["cpf"] = *cpf;
  user["rfid"] = 0;
  user["templates"] = Json::array();
  return Json{{"users", Json::array({user})}};
}

Json TControl_Id_IdClass::CorpoExclusao(const std::string& numero) {
  Json users = Json::array();
  if (!numero.empty()) users.push_back(NumeroOuErro(numero));
  return Json{{"users", users}};
}

Json TControl_Id_IdClass::Chamar(const std::string& ip, const std::string& recurso,
                                 const std::optional<Json>& corpo) {
  // The REST helper serves one dispatcher: its trust is this call's.
  struct TrustFor {
    TRestPadrao& rest;
    ~TrustFor() { rest.Trust = {}; }
  } restore{rest_};
  rest_.Trust = Confianca(ip);
  return rest_.ExecutaComandoRest(BaseUrl(ip), recurso, corpo, "", "", settings_.waiting_ms,
                                  std::nullopt, 0, -1, "");
}

int TControl_Id_IdClass::LeResposta(const Json& resposta, std::string_view sucesso,
                                    const std::string& prefixo_erro) {
  int result = RespostaVazia(rest_.LastStatus, rest_.LastBody, rest_.LastRedirected) ? 1 : 0;
  for (const Json& element : resposta) {
    const std::string texto = PrimeiroMembro(element);
    if (texto.starts_with(sucesso)) {
      result = 1;
    } else {
      log_.GeraLog("Erro ", prefixo_erro + texto);
    }
  }
  if (result != 1) {
    log_.GeraLog("Erro ", prefixo_erro +
                              (rest_.LastStatus == 0
                                   ? std::string("sem resposta HTTP do equipamento")
                                   : "HTTP " + std::to_string(rest_.LastStatus) +
                                         (rest_.LastRedirected ? " após redirecionamento" : "") +
                                         ", resposta: \"" + InicioDoCorpo(rest_.LastBody) + "\""));
  }
  return result;
}

ServerTrust TControl_Id_IdClass::Confianca(const std::string& ip) const {
  return settings_.trust ? settings_.trust->For(ip) : ServerTrust{};
}

std::string TControl_Id_IdClass::SessaoNaUrl() const { return ValorNaUrl(sSessao); }

bool TControl_Id_IdClass::IniciarSessao(const std::string& ip) {
  IdClassLogin login{kLoginUser, kLoginPassword};
  if (settings_.login) login = settings_.login(ip);
  Json corpo = Json::object();
  corpo["login"] = login.user;
  corpo["password"] = login.password;
  sSessao = TokenDaResposta(Chamar(ip, "login.fcgi", corpo));
  // A login answered by another page opened no session of this clock.
  if (rest_.LastRedirected) sSessao.clear();
  if (sSessao.empty()) {
    log_.GeraLog("Erro",
                 "Não foi possóvel recuperar a sessão, verifique as configurações de rede!");
    return false;
  }
  return true;
}

void TControl_Id_IdClass::EncerrarSessao(const std::string& ip) {
  if (sSessao.empty()) return;
  const std::string recurso = "logout.fcgi?session=" + SessaoNaUrl();
  sSessao.clear();  // one logout per login, whatever it answers
  try {
    for (const Json& element : Chamar(ip, recurso, Json::object())) PrimeiroMembro(element);
    if (rest_.LastRedirected) throw std::runtime_error("logout respondido após redirecionamento");
  } catch (const std::exception& e) {
    log_.GeraLog("Erro ", std::string("Erro ao desconctar ao equipamento.: ") + e.what());
    throw;
  }
}

void TControl_Id_IdClass::EncerrarSessaoAposFalha(const std::string& ip) noexcept {
  try {
    EncerrarSessao(ip);
  } catch (const std::exception&) {
    // Logged by EncerrarSessao; the failure under way is the one reported.
  }
}

int TControl_Id_IdClass::Control_Id_IdClass_CadastrarEmpregado(
    const std::string& sIp, const std::string& sBars, const std::string& sCodigo,
    const std::string& sNome, const std::string& sPassword, std::string sPis,
    const std::string& sCPF, const std::string& sModelo) {
  if (!IniciarSessao(sIp)) return 0;
  const std::string recurso_base = "add_users.fcgi?session=" + SessaoNaUrl();
  const auto falha = [&](const std::exception& e) {
    log_.GeraLog("Erro ", "Erro ao conectar ao Add Funcionário .: Url: " + BaseUrl(sIp) +
                              recurso_base + " Msg :" + e.what());
  };
  int result = 0;
  try {
    sPis = CortaPis(sPis);
    const bool portaria671 = sModelo == kModelo671;
    const std::string recurso = recurso_base + (portaria671 ? "&mode=671" : "");
    auto corpo = CorpoCadastro(sBars, sCodigo, sNome, sPassword, sPis, sCPF, portaria671);
    Json resposta = Chamar(sIp, recurso, corpo);
    result = LeResposta(resposta, kPisJaCadastrado, "Erro ao enviar funcionário para o Rep.  ");
  } catch (const std::exception& e) {
    EncerrarSessaoAposFalha(sIp);
    falha(e);
    throw;
  }
  try {
    EncerrarSessao(sIp);
  } catch (const std::exception& e) {
    falha(e);
    throw;
  }
  return result;
}

int TControl_Id_IdClass::Control_Id_IdClass_ExcluirEmpregado(const std::string& sIp,
                                                             std::string sPis_Func,
                                                             const std::string& sModelo,
                                                             const std::string& sCpf) {
  const auto falha = [&](const std::exception& e) {
    log_.GeraLog("Erro ", "Erro ao Excluir o funcionário.  Pis:" + sPis_Func + e.what());
  };
  // The Portaria 671 clock knows its users by CPF: without one, the
  // removal would name nobody and the clock would answer it as done.
  if (sModelo == kModelo671 && sCpf.find_first_not_of(' ') == std::string::npos) {
    log_.GeraLog("Erro ",
                 std::string("Erro ao excluir o funcionário do Rep.  ") + kSemCpfNaoEnviado);
    return 0;
  }
  int result = 0;
  try {
    if (!IniciarSessao(sIp)) return 0;
    sPis_Func = CortaPis(sPis_Func);
    const std::string& numero = sModelo == kModelo671 ? sCpf : sPis_Func;
    Json resposta =
        Chamar(sIp, "remove_users.fcgi?session=" + SessaoNaUrl(), CorpoExclusao(numero));
    result = LeResposta(resposta, kUsuarioNaoEncontrado, "Erro ao excluir o funcionário do Rep.  ");
  } catch (const ServerKeyRefused&) {
    // The refused exchange sent nothing; the refusal has its own line.
    throw;
  } catch (const std::exception& e) {
    EncerrarSessaoAposFalha(sIp);
    falha(e);
    throw;
  }
  try {
    EncerrarSessao(sIp);
  } catch (const std::exception& e) {
    falha(e);
    throw;
  }
  return result;
}

int TControl_Id_IdClass::Control_Id_IdClass_ExportaAFDRegistro3(const std::string& sIp,
                                                                const std::string& Max_NSR,
                                                                const std::string& Caminho) {
  if (!IniciarSessao(sIp)) return 0;
  const std::filesystem::path arquivo =
      std::filesystem::path(Caminho) / PunchFileName(settings_.now());
  int result = 0;
  try {
    HttpRequest request;
    request.method = "POST";
    request.url = BaseUrl(sIp) + "get_afd.fcgi?session=" + SessaoNaUrl();
    request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                       {"User-Agent", TRestPadrao::kUserAgent}};
    request.body = JsonText(Json{{"initial_nsr", NumeroOuErro(Max_NSR)}});
    // A first collection may last minutes: only a clock that stops sending
    // fails it.
    request.connect_timeout_ms = rest_.ConnectTimeout;
    request.trust = Confianca(sIp);
    request.idle_timeout_ms = settings_.afd_timeout_ms;
    request.timeout_ms = settings_.afd_max_ms;

    // The answer goes to the file as it arrives, up to its bound.
    std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("não foi possível criar " + arquivo.string());
    std::uint64_t recebidos = 0;
    bool grande_demais = false;
    bool demorado = false;
    const auto limite = static_cast<std::uint64_t>(std::max<long long>(settings_.afd_max_bytes, 0));
    // The whole-exchange time-out of the transport, and the same bound here
    // at every piece: a clock that drips bytes keeps no transport idle.
    const auto inicio = std::chrono::steady_clock::now();
    const auto prazo = std::chrono::milliseconds(settings_.afd_max_ms);
    const auto passou_do_prazo = [&](std::chrono::milliseconds folga = {}) {
      return settings_.afd_max_ms > 0 && std::chrono::steady_clock::now() - inicio + folga >= prazo;
    };
    request.body_sink = [&](const char* data, size_t size) {
      if (size > limite - recebidos) {
        grande_demais = true;
        return false;
      }
      if (passou_do_prazo()) {
        demorado = true;
        return false;
      }
      out.write(data, static_cast<std::streamsize>(size));
      recebidos += size;
      return static_cast<bool>(out);
    };
    HttpResponse resposta;
    try {
      resposta = rest_.Http().Execute(request);
    } catch (const HttpError&) {
      if (grande_demais) {
        log_.GeraLog("Erro ", "Download do AFD interrompido: resposta com mais de " +
                                  std::to_string(limite) + " bytes");
      } else if (demorado || passou_do_prazo(kFolgaDoPrazo)) {
        log_.GeraLog("Erro ", "Download do AFD interrompido: mais de " +
                                  std::to_string(settings_.afd_max_ms / 1000) + " s");
      }
      throw;
    }
    // An error status (an expired session, a refused request) carries an
    // error text, not the AFD: keeping it would report a failure as success.
    // Nor is an answer reached through a redirect the clock's AFD.
    if (resposta.status < 200 || resposta.status >= 300)
      throw std::runtime_error("o equipamento respondeu " + std::to_string(resposta.status));
    if (resposta.redirected) throw std::runtime_error("AFD respondido após redirecionamento");
    out << "\r\n";
    out.close();
    if (!out) throw std::runtime_error("não foi possível gravar " + arquivo.string());
    result = recebidos == 0 ? -1 : 1;
  } catch (const ServerKeyRefused&) {
    // Another key on a new connection: nothing was asked of it.
    std::error_code ignored;
    std::filesystem::remove(arquivo, ignored);
    throw;
  } catch (const std::exception&) {
    std::error_code ignored;
    std::filesystem::remove(arquivo, ignored);
    // Close the clock's session even when the download failed, so failed
    // cycles do not use up the clock's sessions.
    EncerrarSessaoAposFalha(sIp);
    log_.GeraLog("Erro ", "Erro ao Exportar o arquivo de AFD");
    return 0;
  }
  try {
    EncerrarSessao(sIp);
  } catch (const std::exception&) {
    log_.GeraLog("Erro ", "Erro ao Exportar o arquivo de AFD");
    return 0;
  }
  return result;
}

}  // namespace pontalis
