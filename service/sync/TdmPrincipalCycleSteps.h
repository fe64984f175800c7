#pragma once

#include "host/CycleSteps.h"
#include "sync/TdmPrincipal.h"

namespace pontalis {

// The cycle's three steps, run on the database module.
class TdmPrincipalCycleSteps : public CycleSteps {
 public:
  explicit TdmPrincipalCycleSteps(TdmPrincipal& dm) : dm_(dm) {}

  void Conectar() override { dm_.Conectar(); }
  void Gerenciafuncionario() override { dm_.Gerenciafuncionario(); }
  void SincronizarRegistroPto() override { dm_.SincronizarRegistroPto(); }

 private:
  TdmPrincipal& dm_;
};

}  // namespace pontalis
