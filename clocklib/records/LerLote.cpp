// Batch transfer: one device table, or its AFD records from an NSR on, read
// through CMD_PREPARAR_LOTE / CMD_LER_LOTE and handed record by record to the
// command's list writer.
#include <array>
#include <cstdio>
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

// Hands each record to the list writer and keeps the AFD position.
class Receptor : public rec::RecordSink {
 public:
  Receptor(int tipo, CListaDados& lista, unsigned* nsr, int* registros)
      : tipo_(tipo), afd_(rec::IsAfdKind(tipo)), lista_(lista), nsr_(nsr), registros_(registros) {}

  void OnRecord(std::span<const std::uint8_t> registro) override {
    if (!lista_.Grava_Dado(tipo_, registro)) OnDropped(lista_.Motivo());
    if (afd_) {
      ++*registros_;
      *nsr_ = rec::ReadU32(registro, rec::NsrOffset(tipo_));
    }
  }
  void OnDropped(std::string_view motivo) override {
    ++descartados_;
    if (primeiro_motivo_.empty()) primeiro_motivo_ = motivo;
    ultimo_motivo_ = motivo;
  }

  std::size_t descartados() const { return descartados_; }
  const std::string& primeiro_motivo() const { return primeiro_motivo_; }
  const std::string& ultimo_motivo() const { return ultimo_motivo_; }

 private:
  const int tipo_;
  const bool afd_;
  CListaDados& lista_;
  unsigned* nsr_;
  int* registros_;
  std::size_t descartados_ = 0;
  std::string primeiro_motivo_;
  std::string ultimo_motivo_;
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
  if (ObterOpcao(kOpcaoNumeroSerie, serie) != 1) return kResultadoFalha;

  std::array<std::uint8_t, rec::batch_request::kSize> pedido{};
  rec::WriteU16(pedido, rec::batch_request::kVersion, rec::batch_request::kVersionValue);
  rec::WriteU16(pedido, rec::batch_request::kTable, static_cast<std::uint16_t>(tabela));

  if (afd && *registros == 0) {
    // The first batch of an export opens its file; later batches append to it.
    char nome[kTamanhoTexto];
    std::snprintf(nome, sizeof nome, rec::AfdFilePattern(tipo), rec::SafeNamePart(serie).c_str());
    lista_ = std::make_unique<CListaDados>(nome, diretorio_saida_, nullptr, true);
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
  // Packet mode announces a stream of this many bytes; no more buffers are
  // taken than it can fill, so a clock that keeps sending cannot hold the
  // command forever. A clock that goes to packet mode straight from the batch
  // request announces no size and gets the generous bound.
  std::size_t buffers_max = kBuffersSemTamanho;
  if (codigo == RESP_OK) {
    const std::uint32_t total =
        rec::ReadU32(std::span<const std::uint8_t>(Buffer(), 8), rec::kPrepareReplyTotal);
    std::array<std::uint8_t, rec::batch_read::kSize> leitura{};
    rec::WriteU32(leitura, rec::batch_read::kStart, 0);
    rec::WriteU32(leitura, rec::batch_read::kTotal, total);
    buffers_max = total / rec::kDataBufferSize + 2;
    codigo = Trocar(CMD_LER_LOTE, leitura.data(), leitura.size());
    if (codigo == 0) return kResultadoFalha;
  }

  Receptor receptor(tipo, *lista_, nsr, registros);
  rec::RecordSplitter divisor(tipo, receptor);
  const bool pacotes = codigo == RESP_PREPARAR_DADOS;
  bool excedeu = false;
  if (pacotes) {
    for (std::size_t buffers = 0;; ++buffers) {
      if (buffers == buffers_max) {
        excedeu = true;
        break;
      }
      if (!ReceberComando(&codigo, Buffer())) return kResultadoFalha;
      if (codigo != RESP_DADOS) break;  // RESP_OK ends the transfer; anything else breaks it
      divisor.Feed(std::span<const std::uint8_t>(Buffer(), TamanhoResposta()));
    }
  } else if (codigo == RESP_OK || codigo == RESP_DADOS) {
    // A refusal carries no records: its payload is never read as data.
    divisor.Feed(std::span<const std::uint8_t>(Buffer(), TamanhoResposta()));
  }
  const bool inteiro = divisor.Finish();

  int resultado = kResultadoInesperado;
  if (codigo == RESP_OK || (!pacotes && codigo == RESP_DADOS)) resultado = kResultadoOk;
  if (afd && !pacotes && *registros == 0) resultado = kResultadoOk;
  if (excedeu) {
    LogErro("Lote excedeu o tamanho anunciado pelo equipamento.");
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
  if (!inteiro) resultado = kResultadoInesperado;
  if (afd) ++*nsr;
  return resultado;
}

}  // namespace vexor
