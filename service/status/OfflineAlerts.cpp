/*
 * Builds the Portuguese alert texts for a clock row and routes each clock transition, according to
 * its kind, to the service log, the system event log, or both.
 */
#include "status/OfflineAlerts.h"

namespace pontalis::status {

std::string OfflineText(const ClockStatus& clock) {
  // Falls back to the last error time, then to a default TimePoint, when the row has no
  // failing_since.
  const TimePoint since = clock.failing_since.value_or(clock.last_error_time.value_or(TimePoint{}));
  return "Relógio " + clock.serial + " (" + clock.address + ") sem comunicação desde " +
         LocalHourMinute(since);
}

std::string BackOnlineText(const ClockStatus& clock) {
  return "Relógio " + clock.serial + " (" + clock.address + ") voltou a comunicar";
}

std::string CertificateChangedText(const ClockStatus& clock) {
  return "Relógio " + clock.serial + " (" + clock.address + "): certificado do relógio mudou";
}

void ReportTransitions(const std::vector<ClockTransition>& transitions, LogSink& log,
                       ServiceManager& manager, const std::string& event_source) {
  for (const ClockTransition& t : transitions) {
    if (t.kind == ClockTransition::kWentOffline) {
      const std::string text = OfflineText(t.clock);
      log.GeraLog("Erro", text);
      manager.LogEvent(event_source, text);
    } else if (t.kind == ClockTransition::kCertificateChanged) {
      // The log has its "Erro" line from the check itself.
      manager.LogEvent(event_source, CertificateChangedText(t.clock));
    } else {
      // Any other kind is a clock answering again, which gets a log line only and no event.
      log.GeraLog("Info", BackOnlineText(t.clock));
    }
  }
}

}  // namespace pontalis::status
