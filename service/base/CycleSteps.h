#pragma once

#include "base/CycleOutcome.h"

namespace pontalis {

// The three steps of one sync cycle, called in this order on the database
// module every time the cycle timer fires. Each step catches and logs its own
// failures and returns normally, with what it achieved; the cycle gathers
// those for the exit status of a single run and for the status.
class CycleSteps {
 public:
  virtual ~CycleSteps() = default;
  // True when the database connected.
  virtual bool Conectar() = 0;
  virtual PushOutcome Gerenciafuncionario() = 0;
  virtual CollectionOutcome SincronizarRegistroPto() = 0;
};

}  // namespace pontalis
