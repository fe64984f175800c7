#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "Vexor7100.h"
#include "drivers/Vx7100InSdk.h"
#include "base/LogSink.h"

namespace pontalis {

// The device library's date-time functions.
struct Vexor7100TimeFunctions {
  decltype(&VX7100_RecuperarDataHoraEquipamento) RecuperarDataHora = nullptr;
  decltype(&VX7100_ConfigurarDataHoraEquipamento) ConfigurarDataHora = nullptr;
};

// The load-time imports of those functions (Vexor7100TimeBinding.cpp).
Vexor7100TimeFunctions LinkedVexor7100Time();

// One clock as its row names it.
struct ClockTarget {
  std::string modelo;
  std::string numero_serie;
  std::string endereco_ip;
  std::string porta;
};

struct ClockTimeResult {
  enum Kind { kDone, kUnsupported, kFailed };
  Kind kind = kFailed;
  std::string error;            // for kFailed
  long long drift_seconds = 0;  // for a reading: clock time minus server time
};

// Reads and sets the time of the clocks whose family can: VX7100 through the
// device library, VX7100-IN through the maker's SDK. The iDClass models are
// unsupported. Setting a clock writes a time-adjust record into its AFD.
class ClockTime {
 public:
  ClockTime(LogSink& log, Vexor7100TimeFunctions vexor, Vx7100InSdkFactory sdk,
            std::string cpf_operador, std::function<std::time_t()> now = {});

  static bool Supports(const std::string& modelo);

  ClockTimeResult ReadDrift(const ClockTarget& clock);
  ClockTimeResult SetToServerTime(const ClockTarget& clock);

 private:
  LogSink& log_;
  Vexor7100TimeFunctions vexor_;
  Vx7100InSdkFactory sdk_;
  std::string cpf_operador_;
  std::function<std::time_t()> now_;
};

}  // namespace pontalis
