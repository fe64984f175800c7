// Employee commands: include (21), alter (22) and delete (23).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/Comunica.h"
#include "records/Bytes.h"
#include "records/RecordLayout.h"

namespace vexor {
namespace {

namespace rec = records;

constexpr std::size_t kMaxSenha = 8;
constexpr std::size_t kMaxCartao = 10;
constexpr const char* kFalhaComando = "Falha ao concluir comando.";

}  // namespace

// Sends the PIS text without its terminating NUL. Returns 1 and fills pin only on an OK reply
// carrying at least 4 bytes; otherwise it returns 0 and pin keeps its value.
int Comunica::ObterPINPeloPIS(const char* pis, int* pin) {
  if (Trocar(CMD_PIN_POR_PIS, pis, std::strlen(pis)) != RESP_OK) return 0;
  if (TamanhoResposta() < 4) return 0;  // the user number did not arrive whole
  *pin = static_cast<int>(LerU32(Buffer()));
  return 1;
}

// Builds both records and writes them in one exchange. It returns a result code, and on failure it
// sets mensagem_ without logging it. An include takes a fresh user number from the clock; an
// alteration looks up the existing one by PIS, after checking it.
int Comunica::EditarEmpregado(bool incluir) {
  const char* nome = Argumento(3);
  const char* senha = Argumento(4);
  const char* cartao = Argumento(5);
  const char* pis = Argumento(6);
  const char* cpf = Argumento(7);
  const char* tipo_usuario = Argumento(8);

  // One write: the user record followed by its extension record.
  std::array<std::uint8_t, rec::user::kSize + rec::user_ext::kSize> payload{};
  const std::span<std::uint8_t> usuario(payload.data(), rec::user::kSize);
  const std::span<std::uint8_t> extensao(payload.data() + rec::user::kSize, rec::user_ext::kSize);

  // Each early return leaves its text in mensagem_ for the caller to log.
  auto falha = [this](const char* texto, int resultado) {
    mensagem_ = texto;
    return resultado;
  };

  int pin = 0;
  if (incluir) {
    if (Trocar(CMD_PROXIMO_PIN, nullptr, 0) != RESP_OK)
      return falha(kFalhaComando, kResultadoFalha);
    // The transport puts the value the clock returns for this command first.
    pin = LerU16(Buffer());
  } else {
    if (!Numerico(pis)) return falha("PIS incorreto.", kResultadoArgumento);
    if (!validaPIS(pis)) return falha("PIS inválido.", kResultadoArgumento);
    if (ObterPINPeloPIS(pis, &pin) != 1) return falha(kFalhaComando, kResultadoFalha);
  }

  rec::WriteU16(usuario, rec::user::kPin, static_cast<std::uint16_t>(pin));
  rec::WriteU16(extensao, rec::user_ext::kPin, static_cast<std::uint16_t>(pin));
  // The text form is built from the same 16-bit value written to both PIN fields, so all three
  // agree.
  const std::string pin_texto = std::to_string(static_cast<std::uint16_t>(pin));
  rec::PutFieldText(usuario, rec::user::kPinText, rec::user::kPinTextMax, pin_texto);
  rec::PutFieldText(usuario, rec::user::kName, rec::user::kNameMax, nome);

  // "-" leaves the password field zero-filled in the record.
  if (std::strcmp(senha, "-") != 0) {
    if (std::strlen(senha) > kMaxSenha || !Numerico(senha)) {
      return falha("Senha de usuário inválida.", kResultadoArgumento);
    }
    rec::PutFieldText(usuario, rec::user::kPassword, rec::user::kPasswordMax, senha);
  }

  if (std::strlen(cartao) > kMaxCartao || !Numerico(cartao)) {
    return falha("Numero de cartão inválido.", kResultadoArgumento);
  }
  // Ten digits may exceed the 32-bit field: such a card cannot be stored.
  const unsigned long long numero_cartao =
      cartao[0] == '0' ? 0 : std::strtoull(cartao, nullptr, 10);
  // For example, "9999999999" passes the digit checks but is above 4294967295 and is refused.
  if (numero_cartao > 0xFFFFFFFFull)
    return falha("Numero de cartão inválido.", kResultadoArgumento);
  rec::WriteU32(usuario, rec::user::kCard, static_cast<std::uint32_t>(numero_cartao));

  // On an include this is the first PIS check, so it runs after the clock has already handed out
  // the user number.
  if (!validaPIS(pis)) return falha("PIS inválido.", kResultadoArgumento);
  rec::PutFieldText(extensao, rec::user_ext::kPis, rec::user_ext::kPisMax, pis);

  if (std::strcmp(cpf, "-") != 0) {
    if (!Numerico(cpf)) return falha("CPF inválido.", kResultadoArgumento);
    rec::PutFieldText(extensao, rec::user_ext::kCpf, rec::user_ext::kCpfMax, cpf);
  }

  // Only a leading '0' gives an ordinary user; any other first character gives the administrator
  // privilege.
  usuario[rec::user::kPrivilege] = tipo_usuario[0] == '0' ? 0 : rec::user::kPrivilegeAdmin;

  if (Trocar(CMD_GRAVAR_USUARIO, payload.data(), payload.size()) != RESP_OK) {
    return falha(kFalhaComando, kResultadoFalha);
  }
  return kResultadoOk;
}

void Comunica::CorpoCadastrarEmpregado(const Comando&) {
  resultado_ = kResultadoFalha;
  // Composed but not logged: the command writes one line, its outcome.
  mensagem_ = "Cadastrando novo funcionário: " + TextoArgumentos();
  // The message composed above is overwritten by EditarEmpregado's failure text or by the success
  // text.
  resultado_ = EditarEmpregado(true);
  if (resultado_ == kResultadoOk) {
    LogInfo(mensagem_ = "Cadastro de novo funcionário bem-sucedido.");
  } else {
    LogErro(mensagem_);
  }
}

void Comunica::CorpoAlterarEmpregado(const Comando&) {
  LogInfo(mensagem_ = "Alterando funcionário: " + TextoArgumentos());
  resultado_ = EditarEmpregado(false);
  if (resultado_ == kResultadoOk) {
    LogInfo(mensagem_ = "Alteração de funcionário bem-sucedida.");
  } else {
    LogErro(mensagem_);
  }
}

void Comunica::CorpoExcluirEmpregado(const Comando&) {
  resultado_ = kResultadoFalha;
  LogInfo(mensagem_ = "Excluindo funcionário: " + TextoArgumentos());
  const char* pis = Argumento(3);
  if (!validaPIS(pis)) {
    resultado_ = kResultadoArgumento;
    LogInfo(mensagem_ = "PIS inválido.");
    return;
  }
  int pin = 0;
  // The 32-bit user number from the lookup is what the delete request carries.
  if (ObterPINPeloPIS(pis, &pin) != 1) {
    LogErro(mensagem_ = "Falha ao excluir funcionário.");
    return;
  }
  std::array<std::uint8_t, 4> payload{};  // the user number, 32 bits
  rec::WriteU32(payload, 0, static_cast<std::uint32_t>(pin));
  if (Trocar(CMD_EXCLUIR_USUARIO, payload.data(), payload.size()) != RESP_OK) {
    LogErro(mensagem_ = "Falha ao excluir funcionário.");
    return;
  }
  resultado_ = kResultadoOk;
  LogInfo(mensagem_ = "Exclusão de funcionário bem-sucedido.");
}

}  // namespace vexor
