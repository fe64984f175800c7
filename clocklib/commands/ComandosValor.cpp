// Date and time, employer record and administrators.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "commands/Comunica.h"
#include "util/LocalTime.h"

namespace vexor {
namespace {

// Employer record, 283 bytes, zero-filled; text fields NUL-padded, each followed by a 0 byte:
//   0 u16 value 1 | 2 name (150) | 153 CEI (12) | 166 CNPJ/CPF digits (14)
//   181 kind: 0 CNPJ, 1 CPF | 182 address (100)
constexpr std::size_t kTamanhoEmpregador = 283;
constexpr std::size_t kEmpNome = 2, kLargNome = 150;
constexpr std::size_t kEmpCei = 153, kLargCei = 12;
constexpr std::size_t kEmpDocumento = 166, kLargDocumento = 14;
constexpr std::size_t kEmpTipo = 181;
constexpr std::size_t kEmpEndereco = 182, kLargEndereco = 100;

// Copies at most `largura` bytes and writes no terminator; the record's zero fill and the 0 byte
// after each field end the text, so a 150-character name fills its field and still reads back
// whole.
void CopiarCampo(unsigned char* registro, std::size_t offset, std::size_t largura,
                 const char* texto) {
  std::memcpy(registro + offset, texto, strnlen(texto, largura));
}

std::string LerCampo(const unsigned char* registro, std::size_t offset, std::size_t largura) {
  const char* p = reinterpret_cast<const char*>(registro + offset);
  return std::string(p, strnlen(p, largura));
}

// Decimal value of `largura` characters from `inicio`, with no digit check of its own. For
// "12345678901234", Numero(texto, 4, 2) gives 5*10+6 = 56.
int Numero(const char* texto, std::size_t inicio, std::size_t largura) {
  int v = 0;
  for (std::size_t i = inicio; i < inicio + largura; ++i) v = v * 10 + (texto[i] - '0');
  return v;
}

}  // namespace

void Comunica::CorpoDataHora(const Comando& c) {
  IniciarCorpo(c.textos);
  const char* texto = Argumento(3);
  int ano, mes, dia, hora, minuto, segundo;
  const char* sucesso;
  // Exactly 14 digits selects the user's value; an argument of any other length falls back to the
  // host's local time.
  if (std::strlen(texto) == 14 && Numerico(texto)) {
    // YYYYMMDDhhmmss; the fields are not range-checked (the clock's months all have 31 days).
    ano = Numero(texto, 0, 4);
    mes = Numero(texto, 4, 2);
    dia = Numero(texto, 6, 2);
    hora = Numero(texto, 8, 2);
    minuto = Numero(texto, 10, 2);
    segundo = Numero(texto, 12, 2);
    sucesso = "Nova Data/Hora definida especificada pelo usuário.";
  } else {
    std::tm agora{};
    LocalTime(std::time(nullptr), &agora);
    ano = agora.tm_year + 1900;
    mes = agora.tm_mon + 1;
    dia = agora.tm_mday;
    hora = agora.tm_hour;
    minuto = agora.tm_min;
    segundo = agora.tm_sec;
    sucesso = "Nova Data/Hora definida com base em horário local.";
  }
  unsigned char payload[4];
  // The six fields travel as one 32-bit word packed by EncodeTime.
  GravarU32(payload, static_cast<std::uint32_t>(EncodeTime(ano, mes, dia, hora, minuto, segundo)));
  const bool ok = Trocar(CMD_DEFINIR_DATA_HORA, payload, sizeof payload) == RESP_OK;
  Concluir({c.textos.inicio, sucesso, c.textos.falha}, ok);
}

void Comunica::CorpoLerDataHora(const Comando& c) {
  IniciarCorpo(c.textos);
  // A reply shorter than the four bytes of the time word counts as failure.
  const bool ok = Trocar(CMD_LER_DATA_HORA, nullptr, 0) == RESP_OK && TamanhoResposta() >= 4;
  Concluir(c.textos, ok);
  // The buffer is decoded after Concluir in either case; on failure Executar clears the text,
  // since resultado_ stays -2.
  DecodeTime(static_cast<std::int32_t>(LerU32(Buffer())), TextoResultado(), kTamanhoTexto, false);
}

void Comunica::CorpoEmpregador(const Comando& c) {
  IniciarCorpo(c.textos);
  const char* nome = Argumento(3);
  const char* tipo = Argumento(4);
  const char* documento = Argumento(5);
  const char* cei = Argumento(6);
  const char* endereco = Argumento(7);

  unsigned char registro[kTamanhoEmpregador] = {};
  GravarU16(registro, 1);
  CopiarCampo(registro, kEmpNome, kLargNome, nome);
  // Any first character other than '0' marks CPF (1); "0" marks CNPJ (0).
  registro[kEmpTipo] = tipo[0] != '0' ? 1 : 0;
  // A CEI shorter than two characters leaves its field all zeros.
  if (std::strlen(cei) >= 2) CopiarCampo(registro, kEmpCei, kLargCei, cei);
  CopiarCampo(registro, kEmpEndereco, kLargEndereco, endereco);

  // Both refusals keep -5 and skip Concluir, so nothing is sent and the table's failure text is
  // not logged.
  if (!Numerico(documento)) {
    mensagem_ = "CNPJ/CPF Incorreto.";
    resultado_ = kResultadoArgumento;
    LogErro(mensagem_);
    return;
  }
  if (!(registro[kEmpTipo] == 1 ? validaCPF(documento) : validaCNPJ(documento))) {
    mensagem_ = "CNPJ/CPF Inválido.";
    resultado_ = kResultadoArgumento;
    LogErro(mensagem_);
    return;
  }
  CopiarCampo(registro, kEmpDocumento, kLargDocumento, documento);
  Concluir(c.textos, Trocar(CMD_DEFINIR_EMPREGADOR, registro, sizeof registro) == RESP_OK);
}

void Comunica::CorpoLerEmpregador(const Comando& c) {
  IniciarCorpo(c.textos);
  const int resposta = Trocar(CMD_LER_EMPREGADOR, nullptr, 0);
  const unsigned char* registro = Buffer();
  // Fields come out as name;address;kind;document;CEI, each ended by ';', read from the buffer
  // before the outcome is judged.
  std::snprintf(TextoResultado(), kTamanhoTexto, "%s;%s;%s;%s;%s;",
                LerCampo(registro, kEmpNome, kLargNome).c_str(),
                LerCampo(registro, kEmpEndereco, kLargEndereco).c_str(),
                registro[kEmpTipo] != 0 ? "CPF" : "CNPJ",
                LerCampo(registro, kEmpDocumento, kLargDocumento).c_str(),
                LerCampo(registro, kEmpCei, kLargCei).c_str());
  // A record cut short by the clock is a failure, not a text of zero fields.
  Concluir(c.textos, resposta == RESP_OK && TamanhoResposta() >= kTamanhoEmpregador);
}

void Comunica::CorpoRemoverAdministradores(const Comando& c) {
  IniciarCorpo(c.textos);
  Concluir(c.textos, Trocar(CMD_REMOVER_ADMINISTRADORES, nullptr, 0) == RESP_OK);
}

}  // namespace vexor
