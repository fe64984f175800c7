/*
 * Builds the clock dispatcher through the configured factory and picks the directory that holds
 * punch files.
 */
#include <stdexcept>

#include "base/DataDirectory.h"
#include "drivers/ComunicaRep.h"
#include "sync/TdmPrincipal.h"

namespace pontalis {

std::unique_ptr<TComunicaRep> TdmPrincipal::CriaComunicaRep() {
  // Both failures throw, so callers never receive a null dispatcher.
  if (!NovoComunicaRep) throw std::logic_error("nenhum despachante de relógios configurado");
  std::unique_ptr<TComunicaRep> comunica = NovoComunicaRep();
  if (!comunica) throw std::logic_error("o despachante de relógios não foi criado");
  return comunica;
}

std::string TdmPrincipal::WorkDirectory() const {
  if (!DiretorioArquivoPonto.empty()) return DiretorioArquivoPonto;
  return DataDirectory(Configuracao.data_directory) + "ArquivoPonto";
}

}  // namespace pontalis
