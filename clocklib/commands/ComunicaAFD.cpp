// AFD exports (commands 17, 31, 32 and 33): the clock's AFD records of one
// type from an NSR on, in batches of at most 5000, into one file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/Comunica.h"
#include "records/AfdLine.h"
#include "records/CListaDados.h"
#include "records/RecordLayout.h"

namespace vexor {
namespace {

// A batch of this many records or more means the clock holds further ones.
constexpr int kRegistrosPorLote = 5000;

// The NSR argument: decimal digits for a value 0 to 2^32 - 1.
bool LerNsr(const char* texto, unsigned* nsr) {
  if (!base::Numerico(texto)) return false;
  errno = 0;
  char* fim = nullptr;
  const unsigned long long valor = std::strtoull(texto, &fim, 10);
  if (errno != 0 || *fim != '\0' || valor > 0xFFFFFFFFull) return false;
  *nsr = static_cast<unsigned>(valor);
  return true;
}

}  // namespace

void Comunica::CorpoExportaAFD(const Comando& c) { LerRegistroAFD(c.tipo); }

void Comunica::LerRegistroAFD(int tipo) {
  const std::string tipo_texto = records::AfdTypeText(tipo);
  resultado_ = kResultadoFalha;
  LogInfo("Obtendo registros AFD tipo " + tipo_texto + ": " + TextoArgumentos());

  if (!DefinirDiretorioSaida(Argumento(4), "O caminho especificado é inválido.")) return;

  unsigned nsr = 0;
  if (!LerNsr(Argumento(3), &nsr)) {
    resultado_ = kResultadoArgumento;
    mensagem_ = "NSR inválido.";
    LogErro(mensagem_);
    return;
  }

  int registros = 0;
  posicao_afd_ = PosicaoAfd{};
  for (;;) {
    resultado_ = lerLote(tipo, &nsr, &registros);
    if (resultado_ != kResultadoOk || registros < kRegistrosPorLote) break;
    // A reconnect or later batch that breaks off leaves -2, never the success of the batch
    // before: the file then lacks records the clock holds.
    resultado_ = kResultadoFalha;
    Desconectar();
    Conectar(Argumento(0), Argumento(1), Argumento(2));
  }

  if (resultado_ < kResultadoOk) {
    mensagem_ = "Falha ao obter registros AFD tipo " + tipo_texto + ".";
    LogErro(mensagem_);
  } else {
    mensagem_ = "Obtenção de registros AFD tipo " + tipo_texto + " bem-sucedido.";
    LogInfo(mensagem_);
  }
  // The writer stays until the command ends: its file takes its name only if the session close
  // confirms the success too.
}

}  // namespace vexor
