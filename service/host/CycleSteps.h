#pragma once

namespace pontalis {

// The three steps of one sync cycle, called in this order on the database
// module every time the cycle timer fires. Each step catches and logs its own
// failures and returns normally; the cycle does not look at any result.
class CycleSteps {
 public:
  virtual ~CycleSteps() = default;
  virtual void Conectar() = 0;
  virtual void Gerenciafuncionario() = 0;
  virtual void SincronizarRegistroPto() = 0;
};

}  // namespace pontalis
