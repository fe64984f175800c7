// List files: the employee list (command 24) and the list of all fingerprint
// templates (command 28).
#include <cstdio>
#include <string>

#include "commands/Comunica.h"
#include "records/CListaDados.h"
#include "records/FileName.h"
#include "records/RecordLayout.h"

namespace vexor {
namespace {

constexpr int kOpcaoNumeroSerie = 5;

struct Lista {
  const char* inicio;
  const char* padrao_nome;
  const char* sucesso;
};

// The command's kind is the last table it reads: users for the employee list,
// templates for the template list.
Lista TextosLista(int tipo) {
  if (tipo == records::kTemplates) {
    return {"Listando Digitais: ", "Digitais_%s", "Listagem de digitais bem-sucedida."};
  }
  return {"Listando funcionários: ", "Funcionarios_%s", "Listagem de funcionários bem-sucedida."};
}

}  // namespace

bool Comunica::DefinirDiretorioSaida(const char* diretorio, const char* texto_invalido) {
  if (!CaminhoValido(diretorio)) {
    resultado_ = kResultadoDiretorio;
    LogErro(mensagem_ = texto_invalido);
    return false;
  }
  std::snprintf(diretorio_saida_, sizeof diretorio_saida_, "%s", diretorio);
  return true;
}

void Comunica::CorpoListar(const Comando& c) {
  const Lista textos = TextosLista(c.tipo);
  const char* const falha = "Erro ao listar funcionários.";
  resultado_ = kResultadoFalha;
  LogInfo(textos.inicio + TextoArgumentos());
  if (!DefinirDiretorioSaida(Argumento(3), "Caminho especificado é inválido.")) return;

  char serie[kTamanhoTexto] = {};
  if (ObterOpcao(kOpcaoNumeroSerie, serie) != 1) {
    LogErro(mensagem_ = falha);
    return;
  }
  char nome[kTamanhoTexto];
  std::snprintf(nome, sizeof nome, textos.padrao_nome, records::SafeNamePart(serie).c_str());
  // Written under a name of its own and named only once complete: a list cut
  // short by a full disk never lies in the directory under the list's name.
  lista_ = std::make_unique<CListaDados>(nome, diretorio_saida_, nullptr, true, /*staged=*/true);
  if (!lista_->ArquivoOK()) {
    resultado_ = kResultadoArquivo;
    LogErro(mensagem_ = "Erro ao criar arquivo.");
    lista_.reset();
    return;
  }

  registros_descartados_ = 0;
  bool ok = true;
  if (c.tipo == records::kTemplates) {
    // Extensions first, so that each template line finds its user's PIS.
    ok = lerLote(records::kUserExtensions, nullptr, nullptr) == kResultadoOk;
    ok = ok && lerLote(records::kTemplates, nullptr, nullptr) == kResultadoOk;
  } else {
    lista_->ResetCount();
    ok = lerLote(records::kUsers, nullptr, nullptr) == kResultadoOk;
    lista_->ResetCount();
    ok = ok && lerLote(records::kUserExtensions, nullptr, nullptr) == kResultadoOk;
    ok = ok && lista_->ProduzirInformacoesUsuario() == 1;
  }
  // A list that lacks records the clock holds is not a successful list.
  ok = ok && registros_descartados_ == 0;
  if (!lista_->Confirmar()) {
    resultado_ = kResultadoArquivo;
    LogErro(mensagem_ = "Erro ao gravar arquivo " + lista_->Caminho() + ".");
    lista_.reset();
    return;
  }
  if (ok) {
    resultado_ = kResultadoOk;
    LogInfo(mensagem_ = textos.sucesso);
  } else {
    resultado_ = kResultadoFalha;
    LogErro(mensagem_ = falha);
  }
  lista_.reset();
}

}  // namespace vexor
