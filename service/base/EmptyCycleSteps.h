#pragma once

#include "base/CycleSteps.h"

namespace pontalis {

// Cycle steps that do nothing: what the cycle runs until the database module
// is wired into the program in its place.
class EmptyCycleSteps : public CycleSteps {
 public:
  bool Conectar() override { return true; }
  PushOutcome Gerenciafuncionario() override { return {}; }
  CollectionOutcome SincronizarRegistroPto() override { return {}; }
};

}  // namespace pontalis
