// The library's only C boundary: the 36 exported functions. Each checks its
// required arguments, fills in placeholders, runs one command on a command
// object of its own and copies the outputs. Nothing is thrown across it.
#include <Vexor7100.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>

#include "commands/Comunica.h"

namespace {

using vexor::Comunica;

// A null pointer and an empty string both count as absent.
bool Present(const char* text) { return text != nullptr && text[0] != '\0'; }

// Stops at the first absent text; an empty list counts as all present.
bool AllPresent(std::initializer_list<const char*> texts) {
  for (const char* t : texts) {
    if (!Present(t)) return false;
  }
  return true;
}

// Puts a placeholder in place of an absent optional argument, so the command never receives null
// or an empty string there.
const char* Or(const char* text, const char* placeholder) {
  return Present(text) ? text : placeholder;
}

// An int argument as decimal text.
struct Decimal {
  // 16 bytes hold any 32-bit int: at most 11 characters with the sign, plus the NUL.
  explicit Decimal(int value) { std::snprintf(text, sizeof text, "%d", value); }
  char text[16];
};

// Where a command's output goes, and how.
struct Output {
  char* text = nullptr;         // copied when the result is above 0
  int* count = nullptr;         // written when the result is 0 or above
  bool preset_failure = false;  // the status text reads "FALHA" unless the command replaces it
};

// A new Comunica per call, so nothing carries over between calls. The arguments go in as a span,
// the outputs are copied according to the sign of the result, and every exception is caught here
// so none crosses the C boundary.
int Run(int command, std::initializer_list<const char*> arguments,
        const Output& out = {}) noexcept {
  try {
    Comunica comunica;
    if (out.preset_failure) {
      // The text goes into the command object's own result buffer before the command runs; if the
      // command leaves it alone and returns above 0, the caller gets "FALHA".
      std::snprintf(comunica.TextoResultado(), vexor::kTamanhoTexto, "%s", "FALHA");
    }
    // The span views the caller's initializer_list, which lives only until the full expression
    // that calls Run ends, so the command must not keep it.
    const int result = comunica.ProcessarComando(
        command, std::span<const char* const>(arguments.begin(), arguments.size()));
    if (out.text != nullptr && result > 0) {
      // At most 511 characters and the NUL: the text result's own size.
      const char* text = comunica.TextoResultado();
      // The caller's buffer must hold kTamanhoTexto bytes; its size is never checked, and strnlen
      // stops reading even when no NUL is found.
      const std::size_t n = ::strnlen(text, vexor::kTamanhoTexto - 1);
      std::memcpy(out.text, text, n);
      out.text[n] = '\0';
    }
    // A result of 0 still writes the count; on a negative result the caller's int is left as it
    // was.
    if (out.count != nullptr && result >= 0) *out.count = comunica.ContagemResultado();
    return result;
  } catch (...) {
    // Any exception, including a failure to build Comunica, becomes kResultadoInesperado.
    return vexor::kResultadoInesperado;
  }
}

// Returned before any command object is made whenever a required argument is absent.
constexpr int kInvalid = vexor::kResultadoArgumento;

// `text` may be null, and then nothing is copied; `preset_failure` is set only by the status
// query.
int Text(int command, const char* ip, const char* key, const char* port, char* text,
         bool preset_failure = false) {
  if (!AllPresent({ip, key, port})) return kInvalid;
  return Run(command, {ip, key, port}, Output{text, nullptr, preset_failure});
}

// `count` may be null; the result is returned all the same.
int Count(int command, const char* ip, const char* key, const char* port, int* count) {
  if (!AllPresent({ip, key, port})) return kInvalid;
  return Run(command, {ip, key, port}, Output{nullptr, count, false});
}

// The value is required like the address arguments, so an absent value is rejected and never
// replaced by a placeholder.
int Setting(int command, const char* ip, const char* key, const char* port, const char* value) {
  if (!AllPresent({ip, key, port, value})) return kInvalid;
  return Run(command, {ip, key, port, value});
}

// The NSR is passed as decimal text and not range-checked: 0 becomes "0". An absent directory
// becomes "0".
int Export(int command, const char* ip, const char* key, const char* port, int nsr,
           const char* directory) {
  if (!AllPresent({ip, key, port})) return kInvalid;
  const Decimal nsr_text(nsr);
  return Run(command, {ip, key, port, nsr_text.text, Or(directory, "0")});
}

// Name, PIS and user kind are required; an absent password or CPF becomes "-" and an absent card
// "0". The nine arguments go in the order ip, key, port, name, password, card, PIS, CPF, user
// kind.
int Employee(int command, const char* ip, const char* key, const char* port, const char* name,
             const char* password, const char* card, const char* pis, const char* cpf,
             const char* user_kind) {
  if (!AllPresent({ip, key, port, name, pis, user_kind})) return kInvalid;
  return Run(command,
             {ip, key, port, name, Or(password, "-"), Or(card, "0"), pis, Or(cpf, "-"), user_kind});
}

}  // namespace

extern "C" {

int VX7100_CALL VX7100_ConfigurarEnderecoIP(const char* ip, const char* chave, const char* porta,
                                            const char* novo_ip) {
  // Only the disconnect result is turned into success; every other failure is passed through.
  const int result = Setting(1, ip, chave, porta, novo_ip);
  // A clock that has taken its new address no longer answers on the old one.
  return result == vexor::kResultadoDesconexao ? vexor::kResultadoOk : result;
}

int VX7100_CALL VX7100_ConfigurarGateWay(const char* ip, const char* chave, const char* porta,
                                         const char* gateway) {
  return Setting(2, ip, chave, porta, gateway);
}

int VX7100_CALL VX7100_ConfigurarMascaraRede(const char* ip, const char* chave, const char* porta,
                                             const char* mascara) {
  return Setting(3, ip, chave, porta, mascara);
}

int VX7100_CALL VX7100_ConfigurarDataHoraEquipamento(const char* ip, const char* chave,
                                                     const char* porta, const char* data_hora) {
  if (!AllPresent({ip, chave, porta})) return kInvalid;
  // An absent date-time goes on as "0" instead of being rejected.
  return Run(4, {ip, chave, porta, Or(data_hora, "0")});
}

int VX7100_CALL VX7100_ConfigurarComunicacaoComSenha(const char* ip, const char* chave,
                                                     const char* porta, const char* nova_chave) {
  return Setting(5, ip, chave, porta, nova_chave);
}

int VX7100_CALL VX7100_ConfigurarEmpregador(const char* ip, const char* chave, const char* porta,
                                            const char* nome, const char* tipo_documento,
                                            const char* documento, const char* cei,
                                            const char* endereco) {
  // CEI is the only optional argument here and becomes "0"; the address is required.
  if (!AllPresent({ip, chave, porta, nome, tipo_documento, documento, endereco})) return kInvalid;
  return Run(6, {ip, chave, porta, nome, tipo_documento, documento, Or(cei, "0"), endereco});
}

int VX7100_CALL VX7100_RevogarPrivilegiosAdministrativos(const char* ip, const char* chave,
                                                         const char* porta) {
  if (!AllPresent({ip, chave, porta})) return kInvalid;
  return Run(7, {ip, chave, porta});
}

int VX7100_CALL VX7100_RecuperarDadosEmpregador(const char* ip, const char* chave,
                                                const char* porta, char* texto) {
  return Text(8, ip, chave, porta, texto);
}

int VX7100_CALL VX7100_RecuperarModeloEquipamento(const char* ip, const char* chave,
                                                  const char* porta, char* texto) {
  return Text(9, ip, chave, porta, texto);
}

int VX7100_CALL VX7100_RecuperarNumeroSerie(const char* ip, const char* chave, const char* porta,
                                            char* texto) {
  return Text(10, ip, chave, porta, texto);
}

int VX7100_CALL VX7100_RecuperarMacAddress(const char* ip, const char* chave, const char* porta,
                                           char* texto) {
  return Text(11, ip, chave, porta, texto);
}

int VX7100_CALL VX7100_RecuperarVersaoFirmware(const char* ip, const char* chave, const char* porta,
                                               char* texto) {
  return Text(12, ip, chave, porta, texto);
}

int VX7100_CALL VX7100_RecuperarEnderecoIP(const char* ip, const char* chave, const char* porta,
                                           char* texto) {
  return Text(13, ip, chave, porta, texto);
}

int VX7100_CALL VX7100_RecuperarGateWay(const char* ip, const char* chave, const char* porta,
                                        char* texto) {
  return Text(14, ip, chave, porta, texto);
}

int VX7100_CALL VX7100_RecuperarDataHoraEquipamento(const char* ip, const char* chave,
                                                    const char* porta, char* texto) {
  return Text(15, ip, chave, porta, texto);
}

int VX7100_CALL VX7100_RecuperarStatusEquipamento(const char* ip, const char* chave,
                                                  const char* porta, char* texto) {
  // The only call that presets "FALHA".
  return Text(16, ip, chave, porta, texto, true);
}

// The four AFD exports differ only in command number: 17, 31, 32 and 33.
int VX7100_CALL VX7100_ExportaAFDRegistro4(const char* ip, const char* chave, const char* porta,
                                           int nsr, const char* diretorio) {
  return Export(17, ip, chave, porta, nsr, diretorio);
}

int VX7100_CALL VX7100_RecuperarNumeroEmpregadosCadastrados(const char* ip, const char* chave,
                                                            const char* porta, int* quantidade) {
  return Count(18, ip, chave, porta, quantidade);
}

int VX7100_CALL VX7100_RecuperarNumeroAdministradoresCadastrados(const char* ip, const char* chave,
                                                                 const char* porta,
                                                                 int* quantidade) {
  return Count(19, ip, chave, porta, quantidade);
}

int VX7100_CALL VX7100_RecuperarNumeroDigitaisCadastradas(const char* ip, const char* chave,
                                                          const char* porta, int* quantidade) {
  return Count(20, ip, chave, porta, quantidade);
}

int VX7100_CALL VX7100_CadastrarEmpregado(const char* ip, const char* chave, const char* porta,
                                          const char* nome, const char* senha, const char* cartao,
                                          const char* pis, const char* cpf,
                                          const char* tipo_usuario) {
  return Employee(21, ip, chave, porta, nome, senha, cartao, pis, cpf, tipo_usuario);
}

int VX7100_CALL VX7100_AlterarDadosEmpregado(const char* ip, const char* chave, const char* porta,
                                             const char* nome, const char* senha,
                                             const char* cartao, const char* pis, const char* cpf,
                                             const char* tipo_usuario) {
  return Employee(22, ip, chave, porta, nome, senha, cartao, pis, cpf, tipo_usuario);
}

int VX7100_CALL VX7100_ExcluirEmpregado(const char* ip, const char* chave, const char* porta,
                                        const char* pis) {
  return Setting(23, ip, chave, porta, pis);
}

int VX7100_CALL VX7100_ListarEmpregadosCadastrados(const char* ip, const char* chave,
                                                   const char* porta, const char* diretorio) {
  if (!AllPresent({ip, chave, porta})) return kInvalid;
  // An absent directory becomes "0".
  return Run(24, {ip, chave, porta, Or(diretorio, "0")});
}

int VX7100_CALL VX7100_CadastrarDigitaisEmpregado(const char* ip, const char* chave,
                                                  const char* porta, const char* pis, int dedo,
                                                  const char* digital) {
  // The finger index must be 0 to 9; for example, 10 returns kInvalid before any connection is
  // made.
  if (!AllPresent({ip, chave, porta, pis, digital}) || dedo < 0 || dedo > 9) return kInvalid;
  const Decimal finger(dedo);
  return Run(25, {ip, chave, porta, pis, finger.text, digital});
}

int VX7100_CALL VX7100_ExcluirDigitaisEmpregado(const char* ip, const char* chave,
                                                const char* porta, const char* pis) {
  return Setting(26, ip, chave, porta, pis);
}

int VX7100_CALL VX7100_ListarDigitaisEmpregado(const char* ip, const char* chave, const char* porta,
                                               const char* pis, const char* diretorio) {
  if (!AllPresent({ip, chave, porta, pis})) return kInvalid;
  // PIS is required; an absent directory becomes "0".
  return Run(27, {ip, chave, porta, pis, Or(diretorio, "0")});
}

int VX7100_CALL VX7100_ListarTodasDigitaisCadastradas(const char* ip, const char* chave,
                                                      const char* porta, const char* diretorio) {
  if (!AllPresent({ip, chave, porta})) return kInvalid;
  return Run(28, {ip, chave, porta, Or(diretorio, "0")});
}

int VX7100_CALL VX7100_RecuperarDadosFabricante(const char* ip, const char* chave,
                                                const char* porta, char* texto) {
  return Text(30, ip, chave, porta, texto);
}

int VX7100_CALL VX7100_ExportaAFDRegistro5(const char* ip, const char* chave, const char* porta,
                                           int nsr, const char* diretorio) {
  return Export(31, ip, chave, porta, nsr, diretorio);
}

int VX7100_CALL VX7100_ExportaAFDRegistro2(const char* ip, const char* chave, const char* porta,
                                           int nsr, const char* diretorio) {
  return Export(32, ip, chave, porta, nsr, diretorio);
}

int VX7100_CALL VX7100_ExportaAFDRegistro3(const char* ip, const char* chave, const char* porta,
                                           int nsr, const char* diretorio) {
  return Export(33, ip, chave, porta, nsr, diretorio);
}

int VX7100_CALL VX7100_RecuperarNumeroSenhasCadastradas(const char* ip, const char* chave,
                                                        const char* porta, int* quantidade) {
  // Like the other count queries, it writes `quantidade` only when the result is 0 or above.
  return Count(38, ip, chave, porta, quantidade);
}

int VX7100_CALL VX7100_RecuperarNumeroMaxUsuarios(const char* ip, const char* chave,
                                                  const char* porta, int* quantidade) {
  return Count(39, ip, chave, porta, quantidade);
}

int VX7100_CALL VX7100_RecuperarNumeroMaxRegistrosMRP(const char* ip, const char* chave,
                                                      const char* porta, int* quantidade) {
  return Count(40, ip, chave, porta, quantidade);
}

int VX7100_CALL VX7100_RecuperarNumeroMaxDigitais(const char* ip, const char* chave,
                                                  const char* porta, int* quantidade) {
  return Count(41, ip, chave, porta, quantidade);
}

}  // extern "C"
