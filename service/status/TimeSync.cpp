#include "status/TimeSync.h"

namespace pontalis::status {

std::string ClockSetText(const ClockTarget& clock, std::optional<long long> drift_seconds) {
  std::string text = "Relógio " + clock.numero_serie + " (" + clock.endereco_ip +
                     ") acertado para a hora do servidor";
  if (drift_seconds) text += " (diferença de " + std::to_string(*drift_seconds) + " s)";
  return text;
}

nlohmann::ordered_json SyncClockTimes(ClockTime& clock_time, const std::vector<ClockTarget>& clocks,
                                      const std::optional<std::string>& serial, LogSink& log) {
  nlohmann::ordered_json report;
  report["ok"] = true;
  report["clocks"] = nlohmann::ordered_json::array();
  bool found = false;
  for (const ClockTarget& clock : clocks) {
    if (serial && clock.numero_serie != *serial) continue;
    found = true;
    const ClockTimeResult result = clock_time.SetToServerTime(clock);
    nlohmann::ordered_json entry;
    entry["serial"] = clock.numero_serie;
    entry["model"] = clock.modelo;
    entry["address"] = clock.endereco_ip;
    switch (result.kind) {
      case ClockTimeResult::kDone:
        entry["result"] = "set";
        log.GeraLog("Info", ClockSetText(clock, std::nullopt));
        break;
      case ClockTimeResult::kUnsupported:
        entry["result"] = "não suportado";
        report["ok"] = false;
        break;
      case ClockTimeResult::kFailed:
        entry["result"] = "falhou";
        entry["error"] = result.error;
        report["ok"] = false;
        break;
    }
    report["clocks"].push_back(entry);
  }
  if (!found) {
    report["ok"] = false;
    report["error"] = serial ? "nenhum relógio ativo com o número de série " + *serial
                             : std::string("nenhum relógio ativo");
  }
  return report;
}

}  // namespace pontalis::status
