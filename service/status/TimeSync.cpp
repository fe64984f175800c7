/*
 * Reads each selected clock's drift, sets those past the threshold to the server's time unless in
 * a dry run, and gathers the outcome per clock into one JSON report. Any clock that is
 * unsupported, unreachable or fails to set, or finding no clock at all, turns the report's ok to
 * false.
 */
#include "status/TimeSync.h"

#include <cstdlib>

#include "base/LocalTime.h"

namespace pontalis::status {

std::string ClockSetText(const ClockTarget& clock, std::optional<long long> drift_seconds) {
  std::string text = "Relógio " + clock.numero_serie + " (" + clock.endereco_ip +
                     ") acertado para a hora do servidor";
  if (drift_seconds) text += " (diferença de " + std::to_string(*drift_seconds) + " s)";
  return text;
}

std::string ClockTimeText(std::time_t server_now, long long drift_seconds) {
  // The clock's time is shown as the server's time plus the drift; e.g. a server at 12:00:00 local
  // and a drift of -5 give "... 11:59:55".
  const std::tm tm = ToLocalTime(server_now + static_cast<std::time_t>(drift_seconds));
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

nlohmann::ordered_json SyncClockTimes(ClockTime& clock_time, const std::vector<ClockTarget>& clocks,
                                      const std::optional<std::string>& serial, LogSink& log,
                                      const TimeSyncOptions& options) {
  // The time source for time_before and time_after; options.now replaces the system's time when
  // set.
  const auto now = [&options] { return options.now ? options.now() : std::time(nullptr); };
  nlohmann::ordered_json report;
  report["ok"] = true;
  if (options.dry_run) report["dry_run"] = true;
  report["clocks"] = nlohmann::ordered_json::array();
  // Without a serial, found stays false only for an empty list of clocks.
  bool found = false;
  for (const ClockTarget& clock : clocks) {
    if (serial && clock.numero_serie != *serial) continue;
    found = true;
    nlohmann::ordered_json entry;
    entry["serial"] = clock.numero_serie;
    entry["model"] = clock.modelo;
    entry["address"] = clock.endereco_ip;
    // The server time is taken just before the read, so time_before pairs the drift with the
    // moment it was read.
    const std::time_t read_at = now();
    const ClockTimeResult before = clock_time.ReadDrift(clock);
    if (before.kind == ClockTimeResult::kUnsupported) {
      entry["result"] = "não suportado";
      report["ok"] = false;
      report["clocks"].push_back(entry);
      continue;
    }
    if (before.kind != ClockTimeResult::kDone) {
      // Not read, not set: a clock that does not answer is told as such.
      entry["result"] = "sem comunicação";
      entry["error"] = before.error;
      report["ok"] = false;
      report["clocks"].push_back(entry);
      continue;
    }
    entry["drift_before_s"] = before.drift_seconds;
    entry["time_before"] = ClockTimeText(read_at, before.drift_seconds);
    // The limit is inclusive: with the default 2 s, a drift of -2 is left alone and 3 is set.
    if (std::llabs(before.drift_seconds) <= options.min_drift_s) {
      entry["result"] = "em dia";
    } else if (options.dry_run) {
      entry["result"] = "seria acertado";
    } else {
      const ClockTimeResult set = clock_time.SetToServerTime(clock);
      if (set.kind != ClockTimeResult::kDone) {
        entry["result"] = "falhou";
        entry["error"] = set.error;
        report["ok"] = false;
      } else {
        entry["result"] = "set";
        log.GeraLog("Info", ClockSetText(clock, std::nullopt));
        const std::time_t after_at = now();
        // The drift is read again to show the result; if that read fails the entry stays "set"
        // without the after fields and ok is unchanged.
        const ClockTimeResult after = clock_time.ReadDrift(clock);
        if (after.kind == ClockTimeResult::kDone) {
          entry["drift_after_s"] = after.drift_seconds;
          entry["time_after"] = ClockTimeText(after_at, after.drift_seconds);
        }
      }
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
