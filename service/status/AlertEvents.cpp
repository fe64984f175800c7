/*
 * Turns each collection cycle's outcome into alerts and keeps state between calls so that each
 * condition is told once when it starts. The database and each clock's failure kind, drift, quiet
 * period and stuck queue rows are tracked separately. AfterCycle must be called once per cycle, in
 * order, since the database count treats its calls as consecutive cycles. Alerts for a clock get
 * the name and place from that clock's Pontalis.ini section when it has one.
 */
#include "status/AlertEvents.h"

#include <cstdlib>

#include "status/OfflineAlerts.h"

namespace pontalis::status {
namespace {

// Failures told as an alert of their own when a clock first fails that
// way; the rest are told through offline and back. One line per kind.
constexpr struct {
  ClockFailure failure;
  const char* kind;
  const char* text;
} kFailureAlerts[] = {
    {ClockFailure::kSerialMismatch, "clock_serial_mismatch", "responde com outro número de série"},
    {ClockFailure::kCertificateChanged, "clock_certificate_changed",
     "apresentou outro certificado: nada foi enviado a ele"},
    {ClockFailure::kRefused, "clock_refused", "recusou o acesso"},
    {ClockFailure::kDatabase, "import_failed",
     "teve a importação das marcações recusada pelo banco"},
};

// nullptr means this failure has no alert of its own, kNone included.
const char* FailureKind(ClockFailure failure) {
  for (const auto& entry : kFailureAlerts) {
    if (entry.failure == failure) return entry.kind;
  }
  return nullptr;
}

const char* FailureText(ClockFailure failure) {
  for (const auto& entry : kFailureAlerts) {
    if (entry.failure == failure) return entry.text;
  }
  return "";
}

std::string StuckKey(const StuckRow& row) {
  // The Codigo() part makes a row with the same id but a changed code count as a new stuck row.
  return std::to_string(row.id) + '|' + row.endereco_ip + '|' + row.cod_func + '|' + row.Codigo();
}

// A service alert carries no serial or address, so it gets no clock name or place.
alerts::Alert Service(const char* kind, TimePoint now, std::string text) {
  alerts::Alert alert;
  alert.kind = kind;
  alert.time = now;
  alert.text = std::move(text);
  return alert;
}

}  // namespace

AlertEvents::AlertEvents(const Settings& settings) : settings_(settings) {}

alerts::Alert AlertEvents::ForClock(const std::string& kind, const std::string& serial,
                                    const std::string& address, TimePoint time,
                                    std::string text) const {
  alerts::Alert alert;
  alert.kind = kind;
  alert.serial = serial;
  alert.address = address;
  alert.time = time;
  alert.text = std::move(text);
  // A serial with no section leaves name and place empty.
  if (const auto it = settings_.clock_sections.find(serial); it != settings_.clock_sections.end()) {
    alert.name = it->second.nome;
    alert.place = it->second.local;
  }
  return alert;
}

alerts::Alert AlertEvents::ServiceStarted(TimePoint now) const {
  return Service("service_started", now, "Serviço Pontalis iniciado");
}

alerts::Alert AlertEvents::ServiceStopping(TimePoint now) const {
  return Service("service_stopped", now, "Serviço Pontalis parando");
}

alerts::Alert AlertEvents::ImportFailed(const std::string& serial, const std::string& why,
                                        TimePoint now) const {
  // Passes no address, so the alert names the clock by serial only.
  return ForClock("import_failed", serial, "", now,
                  "Importação de arquivo AFD do relógio " + serial + " falhou: " + why);
}

std::vector<alerts::Alert> AlertEvents::AfterCycle(const CycleOutcome& outcome,
                                                   const std::vector<ClockTransition>& transitions,
                                                   const StatusSnapshot& after) {
  std::vector<alerts::Alert> out;
  const TimePoint now = outcome.ended;

  if (!outcome.connected) {
    ++database_failed_in_row_;
    // With OFFLINE_AFTER=3, the third failed cycle in a row sends "há 3 ciclos", and later
    // failures send nothing more. A setting below 1 still requires one failed cycle.
    if (!database_told_ && database_failed_in_row_ >= std::max(1, settings_.offline_after)) {
      database_told_ = true;
      out.push_back(Service(
          "database_unreachable", now,
          "Banco de dados inacessível há " + std::to_string(database_failed_in_row_) + " ciclos"));
    }
  } else {
    // "database_back" is sent only after "database_unreachable" was sent, not after a short outage
    // that never reached the limit.
    if (database_told_) {
      out.push_back(Service("database_back", now, "Banco de dados acessível novamente"));
    }
    database_failed_in_row_ = 0;
    database_told_ = false;
  }

  for (const ClockTransition& t : transitions) {
    const bool offline = t.kind == ClockTransition::kWentOffline;
    out.push_back(ForClock(offline ? "clock_offline" : "clock_back", t.clock.serial,
                           t.clock.address, now,
                           offline ? OfflineText(t.clock) : BackOnlineText(t.clock)));
  }

  for (const ClockOutcome& clock : outcome.collection.clocks) {
    // operator[] adds a value-initialized entry for a serial seen for the first time. Clocks
    // missing from this cycle keep their last value.
    ClockFailure& told = told_failure_[clock.numero_serie];
    const ClockFailure now_failing = clock.collected ? ClockFailure::kNone : clock.failure;
    // A change to an unlisted failure or to kNone sends nothing but is still recorded below. So
    // after a clock is collected, the same failure is told again the next time it happens.
    if (now_failing != told && FailureKind(now_failing) != nullptr) {
      out.push_back(ForClock(FailureKind(now_failing), clock.numero_serie, clock.endereco_ip, now,
                             "Relógio " + clock.numero_serie + " (" + clock.endereco_ip + ") " +
                                 FailureText(now_failing) + ": " + clock.error));
    }
    told = now_failing;
  }

  if (settings_.sync_time_drift_s > 0) {
    for (const ClockStatus& clock : after.clocks) {
      if (!clock.drift_seconds) continue;
      // With a limit of 60, a drift of -75 s counts as over, since the sign is ignored. A clock
      // with no drift reading is left out, so its state neither alerts nor clears.
      const bool over = std::llabs(*clock.drift_seconds) > settings_.sync_time_drift_s;
      // insert succeeds only on the first cycle over the limit. The serial is erased once the
      // drift is back within the limit, which allows a new alert later.
      if (over && drifting_.insert(clock.serial).second) {
        out.push_back(ForClock("clock_drift", clock.serial, clock.address, now,
                               "Relógio " + clock.serial + " (" + clock.address +
                                   ") com diferença de " + std::to_string(*clock.drift_seconds) +
                                   " s da hora do servidor (limite " +
                                   std::to_string(settings_.sync_time_drift_s) + " s)"));
      } else if (!over) {
        drifting_.erase(clock.serial);
      }
    }
  }

  for (const ClockStatus& clock : after.clocks) {
    const ClockHistoryView* history = after.HistoryOf(clock.serial);
    if (history != nullptr && history->quiet_since) {
      // Told once per quiet period. A missing history, or one without quiet_since, clears the
      // serial.
      if (quiet_told_.insert(clock.serial).second) {
        out.push_back(ForClock("clock_no_punches", clock.serial, clock.address, now,
                               "Relógio " + clock.serial + " (" + clock.address +
                                   ") sem marcações desde " + LocalDateTime(*history->quiet_since) +
                                   ", em horário em que costuma ter"));
      }
    } else {
      quiet_told_.erase(clock.serial);
    }
  }

  // When the queue was not read this cycle, stuck_told_ is left as it was.
  if (outcome.push.queue_rows) {
    std::set<std::string> seen;
    std::vector<const StuckRow*> fresh;
    for (const StuckRow& row : outcome.push.stuck) {
      const std::string key = StuckKey(row);
      seen.insert(key);
      if (!stuck_told_.contains(key)) fresh.push_back(&row);
    }
    // Replaced by this cycle's rows, so a row that drops out of the stuck list and returns later
    // is told again.
    stuck_told_ = std::move(seen);
    if (!fresh.empty()) {
      std::string text =
          std::to_string(fresh.size()) +
          (fresh.size() == 1 ? " nova linha da fila de funcionários nunca será enviada"
                             : " novas linhas da fila de funcionários nunca serão "
                               "enviadas");
      // Names at most the first five new rows; the count at the start still covers all of them.
      for (size_t i = 0; i < fresh.size() && i < 5; ++i) {
        text += (i == 0 ? ": " : "; ") + std::string("id ") + std::to_string(fresh[i]->id) + " (" +
                fresh[i]->Motivo() + ")";
      }
      if (fresh.size() > 5) text += "; …";
      out.push_back(Service("queue_stuck_rows", now, std::move(text)));
    }
  }
  return out;
}

}  // namespace pontalis::status
