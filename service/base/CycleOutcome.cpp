#include "base/CycleOutcome.h"

namespace pontalis {

const char* ClockFailureName(ClockFailure failure) {
  switch (failure) {
    case ClockFailure::kNone:
      return "none";
    case ClockFailure::kNoAnswer:
      return "no_answer";
    case ClockFailure::kInvalidAddress:
      return "invalid_address";
    case ClockFailure::kUnknownModel:
      return "unknown_model";
    case ClockFailure::kRefused:
      return "refused";
    case ClockFailure::kSerialMismatch:
      return "serial_mismatch";
    case ClockFailure::kCertificateChanged:
      return "certificate_changed";
    case ClockFailure::kDatabase:
      return "database";
    case ClockFailure::kWorkDirectory:
      return "work_directory";
    case ClockFailure::kOther:
      break;
  }
  return "other";
}

int CollectionOutcome::FailedClocks() const {
  int failed = 0;
  for (const ClockOutcome& clock : clocks) {
    if (!clock.collected) ++failed;
  }
  return failed;
}

bool CycleOutcome::Succeeded() const {
  return connected && push.ok && collection.ok && collection.FailedClocks() == 0 &&
         log_error.empty();
}

std::string CycleOutcome::FailureSummary() const {
  std::string summary;
  auto add = [&summary](const std::string& part) {
    if (!summary.empty()) summary += "; ";
    summary += part;
  };
  if (!connected) {
    add("banco de dados não conectado");
  } else {
    if (!push.ok) add("fila de funcionários não concluída");
    if (!collection.ok) add("coleta não concluída");
    const int failed = collection.FailedClocks();
    if (failed > 0) {
      add(std::to_string(failed) + " de " + std::to_string(collection.clocks.size()) +
          " relógios sem coleta");
    }
  }
  if (!log_error.empty()) add("log não gravado: " + log_error);
  return summary;
}

}  // namespace pontalis
