// Batch transfer: one device table, or its AFD records from an NSR on, read
// through CMD_PREPARAR_LOTE / CMD_LER_LOTE and handed record by record to the
// command's list writer.
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "commands/Comunica.h"
#include "records/AfdLine.h"
#include "records/Bytes.h"
#include "records/CListaDados.h"
#include "records/FileName.h"
#include "records/RecordLayout.h"
#include "records/RecordSplitter.h"

namespace vexor {
namespace {

namespace rec = records;

constexpr int kOpcaoNumeroSerie = 5;

// Data buffers taken in packet mode when the clock announced no stream size:
// 64 MB, far beyond the largest table a clock holds.
constexpr std::size_t kBuffersSemTamanho = 65536;

// Hands each record to the list writer and keeps the AFD position. Within an
// AFD export every NSR must be above the one before it, across batches too:
// the clock hands its records over in order, so a record that breaks the
// order is data out of step (packets swapped, a batch repeated) and nothing
// after it is written.
class Receptor : public rec::RecordSink {
 public:
  Receptor(int tipo, CListaDados& lista, unsigned* nsr, int* registros,
           Comunica::PosicaoAfd& posicao)
      : tipo_(tipo),
        afd_(rec::IsAfdKind(tipo)),
        lista_(lista),
        nsr_(nsr),
        registros_(registros),
        posicao_(posicao) {}

  void OnRecord(std::span<const std::uint8_t> registro) override {
    if (!falha_.empty()) return;
    if (afd_) {
      const std::uint32_t nsr = rec::ReadU32(registro, rec::NsrOffset(tipo_));
      if (posicao_.algum && nsr <= posicao_.ultimo_nsr) {
        falha_ = "Registro NSR " + std::to_string(nsr) + " recebido após NSR " +
                 std::to_string(posicao_.ultimo_nsr) + ": dados fora de ordem.";
        return;
      }
      if (posicao_.total >= Comunica::kMaxRegistrosAfd) {
        falha_ = "Exportação excedeu " + std::to_string(Comunica::kMaxRegistrosAfd) + " registros.";
        return;
      }
      posicao_.algum = true;
      posicao_.ultimo_nsr = nsr;
      ++posicao_.total;
      ++*registros_;
      *nsr_ = nsr;
    }
    if (!lista_.Grava_Dado(tipo_, registro)) OnDropped(lista_.Motivo());
  }
  void OnDropped(std::string_view motivo) override {
    ++descartados_;
    if (primeiro_motivo_.empty()) primeiro_motivo_ = motivo;
    ultimo_motivo_ = motivo;
  }

  std::size_t descartados() const { return descartados_; }
  const std::string& primeiro_motivo() const { return primeiro_motivo_; }
  const std::string& ultimo_motivo() const { return ultimo_motivo_; }
  // Why the records stopped being taken; empty while they are taken.
  const std::string& falha() const { return falha_; }

 private:
  const int tipo_;
  const bool afd_;
  CListaDados& lista_;
  unsigned* nsr_;
  int* registros_;
  Comunica::PosicaoAfd& posicao_;
  std::size_t descartados_ = 0;
  std::string primeiro_motivo_;
  std::string ultimo_motivo_;
  std::string falha_;
};

// Checks the data buffers of one batch against what the clock announced: the
// stream's total size (when known), whole 1024-byte buffers before a shorter
// last one, nothing beyond the total. A buffer repeated right after itself is
// passed over.
class Conferencia {
 public:
  explicit Conferencia(std::optional<std::uint32_t> total) : total_(total) {}

  enum class Buffer { kUsar, kRepetido, kForaDePasso };

  Buffer Receber(std::span<const std::uint8_t> dados) {
    if (dados.size() == anterior_tamanho_ && anterior_tamanho_ > 0 &&
        std::memcmp(dados.data(), anterior_.data(), dados.size()) == 0) {
      return Buffer::kRepetido;
    }
    if (dados.size() > rec::kDataBufferSize || curto_ ||
        (total_ && recebidos_ + dados.size() > *total_)) {
      return Buffer::kForaDePasso;
    }
    curto_ = dados.size() < rec::kDataBufferSize;
    recebidos_ += dados.size();
    std::memcpy(anterior_.data(), dados.data(), dados.size());
    anterior_tamanho_ = dados.size();
    return Buffer::kUsar;
  }
  // All announced bytes arrived (true when no total was announced).
  bool Completo() const { return !total_ || recebidos_ == *total_; }
  std::size_t recebidos() const { return recebidos_; }

 private:
  std::optional<std::uint32_t> total_;
  std::size_t recebidos_ = 0;
  bool curto_ = false;  // a buffer shorter than 1024 bytes came: it was the last
  std::array<std::uint8_t, rec::kDataBufferSize> anterior_{};
  std::size_t anterior_tamanho_ = 0;
};

}  // namespace

int Comunica::lerLote(int tipo, unsigned* nsr, int* registros) {
  const int tabela = rec::TableOfKind(tipo);
  if (tabela < 0) return kResultadoInesperado;
  const bool afd = rec::IsAfdKind(tipo);
  unsigned nsr_local = 0;
  int registros_local = 0;
  if (nsr == nullptr) nsr = &nsr_local;
  if (registros == nullptr) registros = &registros_local;

  char serie[kTamanhoTexto] = {};
  // A reply without the value (cut short, no "=") leaves no serial number to name the file by.
  if (ObterOpcao(kOpcaoNumeroSerie, serie) != 1 || serie[0] == '\0') return kResultadoFalha;

  std::array<std::uint8_t, rec::batch_request::kSize> pedido{};
  rec::WriteU16(pedido, rec::batch_request::kVersion, rec::batch_request::kVersionValue);
  rec::WriteU16(pedido, rec::batch_request::kTable, static_cast<std::uint16_t>(tabela));

  if (afd && *registros == 0) {
    // The first batch of an export opens its file; later batches append to it. The file is
    // staged: it takes its name only when the whole command succeeded.
    char nome[kTamanhoTexto];
    std::snprintf(nome, sizeof nome, rec::AfdFilePattern(tipo), rec::SafeNamePart(serie).c_str());
    lista_ = std::make_unique<CListaDados>(nome, diretorio_saida_, nullptr, true, true);
    if (!lista_->ArquivoOK()) {
      LogErro("Erro ao criar arquivo " + lista_->Caminho() + ".");
      lista_.reset();
    }
  }
  if (!lista_) return kResultadoArquivo;

  if (afd) {
    *registros = 0;
    rec::WriteU32(pedido, rec::batch_request::kNsr, *nsr);
  }

  int codigo = Trocar(CMD_PREPARAR_LOTE, pedido.data(), pedido.size());
  if (codigo == 0) return kResultadoFalha;
  if (codigo == RESP_ERRO) {
    LogErro("Pedido de lote recusado pelo equipamento.");
    return kResultadoFalha;
  }
  std::optional<std::uint32_t> total;
  if (codigo == RESP_OK) {
    if (TamanhoResposta() < rec::kPrepareReplyTotal + 4) {
      LogErro("Resposta ao pedido de lote sem o tamanho dos dados.");
      return kResultadoInesperado;
    }
    total = rec::ReadU32(std::span<const std::uint8_t>(Buffer(), rec::kPrepareReplyTotal + 4),
                         rec::kPrepareReplyTotal);
    std::array<std::uint8_t, rec::batch_read::kSize> leitura{};
    rec::WriteU32(leitura, rec::batch_read::kStart, 0);
    rec::WriteU32(leitura, rec::batch_read::kTotal, *total);
    codigo = Trocar(CMD_LER_LOTE, leitura.data(), leitura.size());
    if (codigo == 0) return kResultadoFalha;
    if (codigo == RESP_ERRO) {
      LogErro("Leitura de lote recusada pelo equipamento.");
      return kResultadoFalha;
    }
  }

  Receptor receptor(tipo, *lista_, nsr, registros, posicao_afd_);
  rec::RecordSplitter divisor(tipo, receptor);
  std::string fora_de_passo;
  bool completo = true;
  if (codigo == RESP_PREPARAR_DADOS) {
    // Packet mode: this reply announces the stream's size too, when it carries 4 bytes.
    if (TamanhoResposta() >= 4) {
      const std::uint32_t anunciado = LerU32(Buffer());
      if (total && anunciado != *total) {
        fora_de_passo = "Tamanho anunciado do lote mudou de " + std::to_string(*total) + " para " +
                        std::to_string(anunciado) + " bytes.";
      }
      if (!total) total = anunciado;
    }
    // A clock that keeps sending cannot hold the command: no more packets are taken than the
    // stream can fill, twice over for repeats.
    const std::size_t pacotes_max =
        total ? 2 * (*total / rec::kDataBufferSize + 2) + 16 : kBuffersSemTamanho;
    Conferencia conferencia(total);
    for (std::size_t pacotes = 0;; ++pacotes) {
      if (pacotes == pacotes_max) {
        if (fora_de_passo.empty()) fora_de_passo = "Lote excedeu o tamanho anunciado.";
        codigo = 0;
        break;
      }
      if (!ReceberComando(&codigo, Buffer())) {
        // Silence in the middle of the stream: the batch did not arrive.
        if (!fora_de_passo.empty()) break;
        return kResultadoFalha;
      }
      if (codigo != RESP_DADOS) break;  // RESP_OK ends the transfer; anything else breaks it
      // Once out of step the rest is read to the closing reply and left unparsed.
      if (!fora_de_passo.empty()) continue;
      const std::span<const std::uint8_t> dados(Buffer(), TamanhoResposta());
      switch (conferencia.Receber(dados)) {
        case Conferencia::Buffer::kUsar:
          divisor.Feed(dados);
          break;
        case Conferencia::Buffer::kRepetido:
          break;
        case Conferencia::Buffer::kForaDePasso:
          fora_de_passo = "Pacote de dados fora de ordem ou maior que o anunciado.";
          break;
      }
    }
    if (codigo != RESP_OK) {
      if (fora_de_passo.empty()) {
        fora_de_passo = "Código de resposta inesperado no lote: " + std::to_string(codigo) + ".";
      }
    } else if (!conferencia.Completo()) {
      completo = false;
      LogErro("Lote incompleto: " + std::to_string(conferencia.recebidos()) + " de " +
              std::to_string(*total) + " bytes recebidos.");
    }
  } else if (codigo == RESP_OK || codigo == RESP_DADOS) {
    // Single-buffer mode: the reply's payload is the whole stream.
    const std::span<const std::uint8_t> dados(Buffer(), TamanhoResposta());
    if (dados.size() > rec::kDataBufferSize || (total && dados.size() != *total)) {
      completo = false;
      LogErro("Lote incompleto: " + std::to_string(dados.size()) + " de " +
              std::to_string(total.value_or(0)) + " bytes recebidos.");
    } else {
      divisor.Feed(dados);
    }
  } else {
    // Neither data nor a refusal: nothing of the reply is read as records.
    fora_de_passo = "Código de resposta inesperado no lote: " + std::to_string(codigo) + ".";
  }
  const bool inteiro = divisor.Finish();

  int resultado = kResultadoOk;
  if (!fora_de_passo.empty()) {
    LogErro(fora_de_passo);
    resultado = kResultadoInesperado;
  }
  if (!completo || !inteiro) resultado = kResultadoInesperado;
  if (!receptor.falha().empty()) {
    LogErro(receptor.falha());
    resultado = kResultadoInesperado;
  }
  if (receptor.descartados() > 0) {
    registros_descartados_ += receptor.descartados();
    LogErro(receptor.primeiro_motivo());
    if (receptor.descartados() > 1) {
      LogErro(std::to_string(receptor.descartados()) +
              " registros descartados; último: " + receptor.ultimo_motivo());
    }
  }
  if (afd) ++*nsr;
  return resultado;
}

}  // namespace vexor
