/*
 * Turns one cycle's result records into stable names, operator texts and one-line summaries for
 * the status, the alerts and the exit status. ClockFailureName and ClockFailureText map each
 * failure kind, and ClockFailureFromName reverses the name mapping by walking the enum.
 * LeftToOtherInstance decides which uncollected clocks are not failures. That count feeds both
 * Succeeded and FailureSummary, so the summary is empty exactly when the cycle succeeded.
 */
#include "base/CycleOutcome.h"

namespace pontalis {

// kOther falls out of the switch to the shared "other" return, and so does any value outside the
// listed kinds.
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
    case ClockFailure::kNsrJump:
      return "nsr_jump";
    case ClockFailure::kOtherInstance:
      return "other_instance";
    case ClockFailure::kNotServedHere:
      return "not_served_here";
    case ClockFailure::kOther:
      break;
  }
  return "other";
}

// Same shape as ClockFailureName: kOther and any unlisted value end at the generic "falha na
// coleta".
const char* ClockFailureText(ClockFailure failure) {
  switch (failure) {
    case ClockFailure::kNone:
      return "sem falha";
    case ClockFailure::kNoAnswer:
      return "sem comunicação";
    case ClockFailure::kInvalidAddress:
      return "endereço inválido";
    case ClockFailure::kUnknownModel:
      return "modelo desconhecido";
    case ClockFailure::kRefused:
      return "acesso recusado pelo relógio";
    case ClockFailure::kSerialMismatch:
      return "número de série diferente";
    case ClockFailure::kCertificateChanged:
      return "certificado do relógio mudou";
    case ClockFailure::kDatabase:
      return "falha ao gravar no banco de dados";
    case ClockFailure::kWorkDirectory:
      return "diretório de trabalho indisponível";
    case ClockFailure::kNsrJump:
      return "bloqueado por salto de NSR";
    case ClockFailure::kOtherInstance:
      return "coletado por outra instância";
    case ClockFailure::kNotServedHere:
      return "servido por outra instância";
    case ClockFailure::kOther:
      break;
  }
  return "falha na coleta";
}

// Tries every kind from 0 up to kOther by value, so a kind placed after kOther would never be
// found. Example: "refused" matches at value 4, kRefused; "Refused" matches nothing, because the
// comparison is case-sensitive.
std::optional<ClockFailure> ClockFailureFromName(const std::string& name) {
  for (int i = 0; i <= static_cast<int>(ClockFailure::kOther); ++i) {
    const auto failure = static_cast<ClockFailure>(i);
    if (name == ClockFailureName(failure)) return failure;
  }
  return std::nullopt;
}

// The flags are read in a fixed order: with both set the text is "nenhum relógio cadastrado com
// este endereço; funcionário inexistente", and with neither set it is empty.
std::string StuckRow::Motivo() const {
  std::string motivo;
  if (sem_relogio) motivo = "nenhum relógio cadastrado com este endereço";
  if (sem_funcionario) {
    if (!motivo.empty()) motivo += "; ";
    motivo += "funcionário inexistente";
  }
  return motivo;
}

std::string StuckRow::Codigo() const {
  std::string codigo;
  if (sem_relogio) codigo = "no_clock";
  // The comma goes only between two codes: both flags give "no_clock,no_employee", and
  // sem_funcionario alone gives "no_employee".
  if (sem_funcionario) codigo += codigo.empty() ? "no_employee" : ",no_employee";
  return codigo;
}

bool LeftToOtherInstance(ClockFailure failure) {
  return failure == ClockFailure::kOtherInstance || failure == ClockFailure::kNotServedHere;
}

// A clock marked collected is never counted, whatever its failure field holds.
int CollectionOutcome::FailedClocks() const {
  int failed = 0;
  for (const ClockOutcome& clock : clocks) {
    if (!clock.collected && !LeftToOtherInstance(clock.failure)) ++failed;
  }
  return failed;
}

// The && chain stops early, so FailedClocks runs only when the earlier steps succeeded; an empty
// clock list with ok set counts as success.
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
  // When the connection failed, the push and collection results are not reported, so only the
  // connection and the log reason can appear.
  if (!connected) {
    add("banco de dados não conectado");
  } else {
    if (!push.ok) add("fila de funcionários não concluída");
    if (!collection.ok) add("coleta não concluída");
    const int failed = collection.FailedClocks();
    // Example: 5 clocks, 2 unanswered and 1 left to another instance give "2 de 5 relógios sem
    // coleta"; the total counts every clock.
    if (failed > 0) {
      add(std::to_string(failed) + " de " + std::to_string(collection.clocks.size()) +
          " relógios sem coleta");
    }
  }
  if (!log_error.empty()) add("log não gravado: " + log_error);
  return summary;
}

}  // namespace pontalis
