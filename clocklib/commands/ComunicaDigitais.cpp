// Fingerprint template commands: write one template (25), delete all of an
// employee's templates (26), write an employee's templates into a file (27).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/Comunica.h"
#include "records/Bytes.h"
#include "records/CListaDados.h"
#include "records/FileName.h"

namespace vexor {
namespace {

namespace rec = records;

constexpr int kOpcaoNumeroSerie = 5;
constexpr int kDedos = 10;

// CMD_GRAVAR_DIGITAL payload: user number (2), finger (1), template size (2), template bytes.
constexpr std::size_t kCabecalhoGravarDigital = 5;
// CMD_LER_DIGITAL reply as the transport delivers it: template size (4), template bytes.
constexpr std::size_t kCabecalhoLerDigital = 4;
// The longest template that one request can carry.
constexpr std::size_t kMaxBytesDigital = kTamanhoMaximoPayload - kCabecalhoGravarDigital;

}  // namespace

// Checks the PIS in argument 3 and asks the clock for the user number behind it. An invalid PIS
// sets the argument result. A failed lookup only sets the message and keeps whatever resultado_
// the caller set first, which is the failure code in both callers here. The number comes back
// through pin only when true is returned.
bool Comunica::PinDoArgumentoPis(int* pin, const char* texto_nao_encontrado) {
  const char* pis = Argumento(3);
  if (!validaPIS(pis)) {
    resultado_ = kResultadoArgumento;
    LogErro(mensagem_ = "PIS inválido.");
    return false;
  }
  if (ObterPINPeloPIS(pis, pin) != 1) {
    LogErro(mensagem_ = texto_nao_encontrado);
    return false;
  }
  return true;
}

void Comunica::CorpoCadastrarDigital(const Comando&) {
  resultado_ = kResultadoFalha;
  LogInfo(mensagem_ = "Cadastrando digital de funcionário: " + TextoArgumentos());
  int pin = 0;
  if (!PinDoArgumentoPis(&pin,
                         "Erro ao cadastrar digital de funcionário. Funcionário não encontrado.")) {
    return;
  }
  // Zero-filled, so the template is decoded straight into its place after the 5-byte header and no
  // copy is needed.
  std::array<std::uint8_t, kTamanhoMaximoPayload> payload{};
  // The capacity kMaxBytesDigital keeps header plus template within one request's payload.
  const int tamanho =
      base64_decode(Argumento(5), payload.data() + kCabecalhoGravarDigital, kMaxBytesDigital);
  if (tamanho < 0) {
    // Text that is not Base64 would send the clock a template of garbage.
    resultado_ = kResultadoArgumento;
    LogErro(mensagem_ = "Digital inválida: o texto não está em Base64.");
    return;
  }
  // Header is filled only after decoding, since its size field needs the decoded length.
  rec::WriteU16(payload, 0, static_cast<std::uint16_t>(pin));
  // The finger index from argument 4 goes into the single byte at offset 2.
  payload[2] = static_cast<std::uint8_t>(std::atoi(Argumento(4)));
  rec::WriteU16(payload, 3, static_cast<std::uint16_t>(tamanho));
  // Only the header and the decoded bytes are sent, not the whole zero-filled array.
  if (Trocar(CMD_GRAVAR_DIGITAL, payload.data(), kCabecalhoGravarDigital + tamanho) != RESP_OK) {
    LogErro(mensagem_ = "Erro ao cadastrar digital de funcionário.");
    return;
  }
  resultado_ = kResultadoOk;
  LogInfo(mensagem_ = "Cadastro de digital de funcionário bem-sucedido.");
}

void Comunica::CorpoExcluirDigitais(const Comando&) {
  resultado_ = kResultadoFalha;
  LogInfo(mensagem_ = "Excluindo digitais de funcionário: " + TextoArgumentos());
  int pin = 0;
  if (!PinDoArgumentoPis(&pin, "Erro ao excluir digitais de funcionário.")) return;
  std::array<std::uint8_t, 4> payload{};  // the user number, 32 bits
  // This command takes the user number as 32 bits, while the template write above uses 16.
  rec::WriteU32(payload, 0, static_cast<std::uint32_t>(pin));
  if (Trocar(CMD_EXCLUIR_DIGITAIS, payload.data(), payload.size()) != RESP_OK) {
    LogErro(mensagem_ = "Erro ao excluit digitais de funcionário.");
    return;
  }
  resultado_ = kResultadoOk;
  LogInfo(mensagem_ = "Exclusão de digitais de funcionário bem-sucedida.");
}

void Comunica::CorpoListarDigitaisEmpregado(const Comando&) {
  resultado_ = kResultadoFalha;
  LogInfo(mensagem_ = "Listando digitais de funcionário: " + TextoArgumentos());
  const char* pis = Argumento(3);
  const char* diretorio = Argumento(4);
  // An empty or "0" directory stops here with the failure code, before the path check that would
  // give the directory code.
  if (diretorio[0] == '\0' || std::strcmp(diretorio, "0") == 0) {
    LogErro(mensagem_ = "Caminho especificado está incorreto.");
    return;
  }
  if (!DefinirDiretorioSaida(diretorio, "Caminho especificado é inválido.")) return;
  char serie[kTamanhoTexto] = {};
  // The option reply supplies the second part of the file name; it is read before the PIS is
  // checked.
  if (ObterOpcao(kOpcaoNumeroSerie, serie) != 1) {
    LogErro(mensagem_ = "Erro ao listar digitais de funcionário.");
    return;
  }
  if (!validaPIS(pis)) {
    resultado_ = kResultadoArgumento;
    LogErro(mensagem_ = "PIS inválido.");
    return;
  }
  // Preset so that an employee the clock does not know ends with the argument result, not the
  // plain failure code.
  resultado_ = kResultadoArgumento;
  int pin = 0;
  if (ObterPINPeloPIS(pis, &pin) != 1) {
    LogErro(mensagem_ = "Erro ao listar digitais de funcionário. Funionário não encontrado.");
    return;
  }
  char nome[kTamanhoTexto];
  // For example, PIS "12345678901" and a serial "ABC" give "12345678901_Digitais_ABC" (each part
  // through SafeNamePart); "txt" is passed separately when the file is opened.
  std::snprintf(nome, sizeof nome, "%s_Digitais_%s", rec::SafeNamePart(pis).c_str(),
                rec::SafeNamePart(serie).c_str());

  std::unique_ptr<CListaDados> arquivo;  // opened on the first template found
  int descartadas = 0;
  for (int dedo = 0; dedo < kDedos; ++dedo) {
    std::array<std::uint8_t, 3> pedido{};
    rec::WriteU16(pedido, 0, static_cast<std::uint16_t>(pin));
    pedido[2] = static_cast<std::uint8_t>(dedo);
    // A finger the clock does not answer OK for has no template; it is skipped and not counted as
    // discarded.
    if (Trocar(CMD_LER_DIGITAL, pedido.data(), pedido.size()) != RESP_OK) continue;
    const std::size_t recebidos = TamanhoResposta();
    const std::uint32_t tamanho = LerU32(Buffer());
    // The first test guards the subtraction: with fewer than 4 bytes, recebidos - 4 would wrap
    // around as an unsigned value. For example, 100 bytes received leave 96 for the template, so a
    // size of 200 is discarded.
    if (recebidos < kCabecalhoLerDigital || tamanho > recebidos - kCabecalhoLerDigital) {
      // The clock announced more bytes than it sent: the template is not whole.
      ++descartadas;
      LogErro("Digital do dedo " + std::to_string(dedo) + " descartada: tamanho " +
              std::to_string(tamanho) + " maior que os dados recebidos.");
      continue;
    }
    std::string texto(Base64::EncodedSize(tamanho), '\0');
    const int n =
        base64_encode(Buffer() + kCabecalhoLerDigital, tamanho, texto.data(), texto.size());
    // A failed or empty encoding leaves an empty line in the file.
    texto.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (!arquivo) {
      // Staged: the lines join the file (a new one, or the end of an earlier
      // one) only once all are written.
      arquivo = std::make_unique<CListaDados>(nome, diretorio_saida_, "txt", false,
                                              /*staged=*/true);
      if (!arquivo->ArquivoOK()) {
        resultado_ = kResultadoArquivo;
        LogErro(mensagem_ = "Falha ao criar arquivo.");
        return;
      }
    }
    arquivo->GravarLinha(texto);
  }
  // When no finger had a template, no file was opened; the command then succeeds with the "no
  // templates" message.
  if (arquivo && !arquivo->Confirmar()) {
    resultado_ = kResultadoArquivo;
    LogErro(mensagem_ = "Erro ao gravar arquivo " + arquivo->Caminho() + ".");
    return;
  }
  // Templates that were discarded make the listing a failure even though the file with the others
  // was confirmed.
  if (descartadas > 0) {
    resultado_ = kResultadoFalha;
    LogErro(mensagem_ = "Erro ao listar digitais de funcionário.");
    return;
  }
  resultado_ = kResultadoOk;
  LogInfo(mensagem_ = arquivo ? "Listagem de digitais de funcionário bem-sucedida."
                              : "Funcionário não possui digitais cadastradas no equipamento.");
}

}  // namespace vexor
