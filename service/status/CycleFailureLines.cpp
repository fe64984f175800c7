/*
 * Writes one "Erro" log line for each clock a cycle did not collect and for each push failure,
 * except failures coded "error".
 */
#include "status/CycleFailureLines.h"

namespace pontalis::status {

void LogCycleFailures(const CycleOutcome& outcome, LogSink& log) {
  for (const ClockOutcome& clock : outcome.collection.clocks) {
    if (clock.collected) continue;
    const std::string reason = ClockFailureText(clock.failure);
    std::string text = "Relógio " + clock.numero_serie + " (" + clock.endereco_ip +
                       "): coleta não realizada: " + reason;
    // The raw error is appended only when it does not already begin with the reason text, so the
    // same words are not logged twice.
    if (!clock.error.empty() && clock.error.rfind(reason, 0) != 0) text += " (" + clock.error + ")";
    log.GeraLog("Erro", text);
  }
  for (const PushFailure& failure : outcome.push.failures) {
    // These pushes were already logged where they raised.
    if (failure.codigo == "error") continue;
    log.GeraLog("Erro", "Envio do funcionário " + failure.nome + " (PIS " + failure.pis +
                            ") ao relógio " + failure.relogio + " sem sucesso: " + failure.motivo);
  }
}

}  // namespace pontalis::status
