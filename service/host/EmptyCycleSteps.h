#pragma once

#include "host/CycleSteps.h"

namespace pontalis {

// Cycle steps that do nothing: what the cycle runs until the database module
// is wired into the program in its place.
class EmptyCycleSteps : public CycleSteps {
 public:
  void Conectar() override {}
  void Gerenciafuncionario() override {}
  void SincronizarRegistroPto() override {}
};

}  // namespace pontalis
