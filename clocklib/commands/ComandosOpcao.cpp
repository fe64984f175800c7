// Options and capacities: network settings, access key, identity texts, counters.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "commands/Comunica.h"
#include "transport/ErroTexto.h"

namespace vexor {
namespace {

// Option names by kind (kind 8 is written only, as "COMKey").
const char* NomeOpcao(int tipo) {
  switch (tipo) {
    case 1:
      return "IPAddress";
    case 2:
      return "GATEIPAddress";
    case 3:
      return "NetMask";
    case 4:
      return "MAC";
    case 5:
      return "~SerialNumber";
    case 6:
      return "~DeviceName";
    case 7:
      return "~SerialVer";
    case 9:
      return "STATUS";
    case 10:
      return "FABRICANTE";
    default:
      return nullptr;
  }
}

const char* RotuloOpcao(int tipo) {
  switch (tipo) {
    case 1:
      return "IP";
    case 2:
      return "Gateway";
    case 3:
      return "Máscara de Rede";
    case 8:
      return "Chave de Acesso";
    default:
      return "";
  }
}

// The value of option STATUS that a healthy clock reports.
constexpr std::string_view kStatusOk = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%&*()_+-=[]";

constexpr std::size_t kTamanhoMaximoChave = 6;

// Word of the capacities block (twenty 32-bit integers) that each kind reads; -1 for none.
int PalavraCapacidade(int tipo) {
  switch (tipo) {
    case 5:
      return 4;  // users registered
    case 7:
      return 6;  // fingerprint templates registered
    case 14:
      return 12;  // administrators registered
    case 15:
      return 13;  // passwords registered
    case 16:
      return 14;  // fingerprint capacity
    case 17:
      return 15;  // user capacity
    case 18:
      return 16;  // punch-record capacity
    default:
      return -1;
  }
}

void CopiarLimitado(char* destino, std::size_t tamanho, std::string_view texto) {
  std::size_t n = texto.size() < tamanho ? texto.size() : tamanho - 1;
  std::memcpy(destino, texto.data(), n);
  destino[n] = '\0';
}

}  // namespace

int Comunica::ObterOpcao(int tipo, char* saida) {
  const char* nome = NomeOpcao(tipo);
  if (nome == nullptr) return 0;
  try {
    if (Trocar(CMD_LER_OPCAO, nome, std::strlen(nome)) != RESP_OK) return 0;
    // The reply is "name=value"; it need not carry a NUL, so it is bounded by what arrived.
    const char* texto = reinterpret_cast<const char*>(Buffer());
    std::string_view resposta(texto, strnlen(texto, TamanhoResposta()));
    const std::size_t igual = resposta.find('=');
    if (igual == std::string_view::npos) return 1;
    const std::string_view valor = resposta.substr(igual + 1);
    if (tipo == 9) {
      CopiarLimitado(TextoResultado(), kTamanhoTexto, valor == kStatusOk ? "OK" : "FALHA");
      return 1;
    }
    std::memset(TextoResultado(), 0, kTamanhoTexto);
    CopiarLimitado(TextoResultado(), kTamanhoTexto, valor);
    if (saida != nullptr) CopiarLimitado(saida, kTamanhoTexto, valor);
    return 1;
  } catch (const ErroTexto&) {
    LogPlano("[ERRO] ObterOpcao");
    throw;
  }
}

int Comunica::DefinirOpcao(int tipo, const char* valor) {
  const char* formato = nullptr;
  switch (tipo) {
    case 1:
    case 2:
    case 3:
      if (!isValidIpAddress(valor)) return kResultadoArgumento;
      formato = tipo == 1 ? "IPAddress=%s" : tipo == 2 ? "GATEIPAddress=%s" : "NetMask=%s";
      break;
    case 8:
      if (!Numerico(valor) || std::strlen(valor) > kTamanhoMaximoChave) return kResultadoArgumento;
      formato = "COMKey=%s";
      break;
    default:
      return kResultadoArgumento;
  }
  char texto[64];
  int n = std::snprintf(texto, sizeof texto, formato, valor);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof texto) return kResultadoArgumento;
  const int resposta = Trocar(CMD_DEFINIR_OPCAO, texto, static_cast<std::size_t>(n));
  // A clock that takes a new address may answer no more on the old one: its silence is the
  // acceptance, as a refusal would have come as RESP_ERRO.
  if (tipo == 1 && resposta == 0 && SilencioAceito()) return kResultadoOk;
  return resposta == RESP_OK ? kResultadoOk : kResultadoFalha;
}

void Comunica::AlterarOpcao(int tipo) {
  const std::string rotulo = RotuloOpcao(tipo);
  mensagem_ = "Alterando " + rotulo + ": " + TextoArgumentos();
  LogInfo(mensagem_);
  resultado_ = DefinirOpcao(tipo, Argumento(3));
  if (resultado_ > 0) {
    mensagem_ = "Alteração de " + rotulo + " bem-sucedida.";
    LogInfo(mensagem_);
  } else {
    mensagem_ = "Falha ao alterar " + rotulo + ".";
    LogErro(mensagem_);
  }
}

int Comunica::ObterInformacao(int tipo, int* saida) {
  const int palavra = PalavraCapacidade(tipo);
  if (palavra < 0) return 0;
  try {
    if (Trocar(CMD_LER_CAPACIDADES, nullptr, 0) != RESP_OK) return 0;
    const std::size_t fim = 4 * (static_cast<std::size_t>(palavra) + 1);
    if (TamanhoResposta() < fim) return 0;  // the block arrived too short for this word
    const std::int32_t valor = static_cast<std::int32_t>(LerU32(Buffer() + fim - 4));
    if (saida != nullptr) *saida = valor;
    return 1;
  } catch (const ErroTexto&) {
    LogPlano("[ERRO] ObterInformacao");
    throw;
  }
}

void Comunica::CorpoAlterarOpcao(const Comando& c) { AlterarOpcao(c.tipo); }

void Comunica::CorpoObterOpcao(const Comando& c) {
  IniciarCorpo(c.textos);
  Concluir(c.textos, ObterOpcao(c.tipo, nullptr) == 1);
}

void Comunica::CorpoObterInformacao(const Comando& c) {
  IniciarCorpo(c.textos);
  int valor = 0;
  const bool ok = ObterInformacao(c.tipo, &valor) == 1;
  if (ok) contagem_ = valor;
  Concluir(c.textos, ok);
}

}  // namespace vexor
