#pragma once

#include "base/CycleSteps.h"
#include "sync/TdmPrincipal.h"

namespace pontalis {

// The cycle's three steps, run on the database module.
class TdmPrincipalCycleSteps : public CycleSteps {
 public:
  explicit TdmPrincipalCycleSteps(TdmPrincipal& dm) : dm_(dm) {}

  bool Conectar() override { return dm_.Conectar(); }
  PushOutcome Gerenciafuncionario() override { return dm_.Gerenciafuncionario(); }
  CollectionOutcome SincronizarRegistroPto() override { return dm_.SincronizarRegistroPto(); }

 private:
  TdmPrincipal& dm_;
};

}  // namespace pontalis
