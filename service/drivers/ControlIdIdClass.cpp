#include "drivers/ControlIdIdClass.h"

#include <algorithm>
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

Json TControl_Id_IdClass::Chamar(const std::string& ip, const std::string& recurso,
                                 const std::optional<Json>& corpo) {
  return rest_.ExecutaComandoRest(BaseUrl(ip), recurso, corpo, "", "", settings_.waiting_ms,
                                  std::nullopt, 0, -1, "");
}

int TControl_Id_IdClass::LeResposta(const Json& resposta, std::string_view sucesso,
                                    const std::string& prefixo_erro) {
  // A clock that accepts answers {}, which the REST helper hands back as an
  // empty array.
  int result = resposta.empty() ? 1 : 0;
  for (const Json& element : resposta) {
    const std::string texto = PrimeiroMembro(element);
    if (texto.starts_with(sucesso) || texto == "{}") {
      result = 1;
    } else {
      log_.GeraLog("Erro ", prefixo_erro + texto);
    }
  }
  return result;
}

std::string TControl_Id_IdClass::IniciarSessao(const std::string& ip) {
  try {
    Json corpo = Json::object();
    corpo["login"] = kLoginUser;
    corpo["password"] = kLoginPassword;
    std::string token;
    for (const Json& element : Chamar(ip, "login.fcgi", corpo)) token = PrimeiroMembro(element);
    return token;
  } catch (const std::exception& e) {
    log_.GeraLog("Erro ",
                 "Erro ao conectar ao Equipamento  .: " + BaseUrl(ip) + "login.fcgi" + e.what());
    throw;
  }
}

void TControl_Id_IdClass::EncerrarSessao(const std::string& ip) {
  if (sSessao.empty()) return;
  try {
    for (const Json& element : Chamar(ip, "logout.fcgi?session=" + sSessao, Json::object()))
      PrimeiroMembro(element);
  } catch (const std::exception& e) {
    log_.GeraLog("Erro ", std::string("Erro ao desconctar ao equipamento.: ") + e.what());
    throw;
  }
}

int TControl_Id_IdClass::Control_Id_IdClass_CadastrarEmpregado(
    const std::string& sIp, const std::string& sBars, const std::string& sCodigo,
    const std::string& sNome, const std::string& sPassword, std::string sPis,
    const std::string& sCPF, const std::string& sModelo) {
  int result = 0;
  sSessao = IniciarSessao(sIp);
  if (sSessao.empty()) {
    log_.GeraLog("Erro",
                 "Não foi possóvel recuperar a sessão, verifique as configurações de rede!");
    return 0;
  }
  const std::string recurso_base = "add_users.fcgi?session=" + sSessao;
  try {
    sPis = CortaPis(sPis);
    const bool portaria671 = sModelo == kModelo671;
    const std::string recurso = recurso_base + (portaria671 ? "&mode=671" : "");
    auto corpo = CorpoCadastro(sBars, sCodigo, sNome, sPassword, sPis, sCPF, portaria671);
    Json resposta = Chamar(sIp, recurso, corpo);
    result = LeResposta(resposta, kPisJaCadastrado, "Erro ao enviar funcionário para o Rep.  ");
    EncerrarSessao(sIp);
  } catch (const std::exception& e) {
    log_.GeraLog("Erro ", "Erro ao conectar ao Add Funcionário .: Url: " + BaseUrl(sIp) +
                              recurso_base + " Msg :" + e.what());
    throw;
  }
  return result;
}

int TControl_Id_IdClass::Control_Id_IdClass_ExcluirEmpregado(const std::string& sIp,
                                                             std::string sPis_Func,
                                                             const std::string& sModelo,
                                                             const std::string& sCpf) {
  int result = 0;
  try {
    sSessao = IniciarSessao(sIp);
    sPis_Func = CortaPis(sPis_Func);
    const std::string& numero = sModelo == kModelo671 ? sCpf : sPis_Func;
    Json corpo{{"users", Json::array({NumeroOuErro(numero)})}};
    Json resposta = Chamar(sIp, "remove_users.fcgi?session=" + sSessao, corpo);
    result = LeResposta(resposta, kUsuarioNaoEncontrado, "Erro ao excluir o funcionário do Rep.  ");
    EncerrarSessao(sIp);
  } catch (const std::exception& e) {
    log_.GeraLog("Erro ", "Erro ao Excluir o funcionário.  Pis:" + sPis_Func + e.what());
    throw;
  }
  return result;
}

int TControl_Id_IdClass::Control_Id_IdClass_ExportaAFDRegistro3(const std::string& sIp,
                                                                const std::string& Max_NSR,
                                                                const std::string& Caminho) {
  int result = 0;
  sSessao = IniciarSessao(sIp);
  bool sessao_encerrada = false;
  try {
    const std::filesystem::path arquivo =
        std::filesystem::path(Caminho) / PunchFileName(settings_.now());
    HttpRequest request;
    request.method = "POST";
    request.url = BaseUrl(sIp) + "get_afd.fcgi?session=" + sSessao;
    request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                       {"User-Agent", TRestPadrao::kUserAgent}};
    request.body = JsonText(Json{{"initial_nsr", NumeroOuErro(Max_NSR)}});
    request.timeout_ms = settings_.afd_timeout_ms;
    const HttpResponse resposta = rest_.Http().Execute(request);
    // An error status (an expired session, a refused request) carries an
    // error text, not the AFD: saving it would report a failure as success.
    if (resposta.status >= 400)
      throw std::runtime_error("o equipamento respondeu " + std::to_string(resposta.status));
    const std::string& texto = resposta.body;

    std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("não foi possível criar " + arquivo.string());
    out << texto << "\r\n";
    out.close();
    if (!out) throw std::runtime_error("não foi possível gravar " + arquivo.string());

    sessao_encerrada = true;
    EncerrarSessao(sIp);
    result = texto.empty() ? -1 : 1;
  } catch (const std::exception&) {
    // Close the clock's session even when the download failed, so failed
    // cycles do not use up the clock's sessions; its own failure is logged
    // by EncerrarSessao.
    if (!sessao_encerrada) {
      try {
        EncerrarSessao(sIp);
      } catch (const std::exception&) {
      }
    }
    log_.GeraLog("Erro ", "Erro ao Exportar o arquivo de AFD");
    return 0;
  }
  return result;
}

}  // namespace pontalis
