/*
 * Once an hour at most, after a status cycle, reads the drift of each clock whose model is
 * supported and that answered cleanly in the last snapshot, and stores it in the status model.
 * When a positive drift limit is exceeded, it sets the clock to server time, reads it again, logs
 * an "Info" line and sends audit texts to the audit callback. The clock list and the optional lock
 * set come from callbacks that are called afresh at each reading. When locks are configured, one
 * clock's lease is held across the read, the set and the re-read.
 */
#include "status/ClockTimeKeeper.h"

#include <cstdlib>

#include "status/AuditTexts.h"
#include "status/TimeSync.h"

namespace pontalis::status {

ClockTimeKeeper::ClockTimeKeeper(ClockTime& clock_time, StatusModel& model, LogSink& log,
                                 int drift_limit_s,
                                 std::function<std::vector<ClockTarget>()> clocks,
                                 std::function<std::unique_ptr<db::ClockLocks>()> locks)
    : clock_time_(clock_time),
      model_(model),
      log_(log),
      drift_limit_s_(drift_limit_s),
      clocks_(std::move(clocks)),
      locks_(std::move(locks)) {}

bool ClockTimeKeeper::AfterCycle(TimePoint now) {
  // The first call always reads because last_read_ is empty. After a read at 10:00, calls before
  // 11:00 return false.
  if (last_read_ && now - *last_read_ < kEvery) return false;
  // Stamped before the lists are fetched, so a failed fetch also waits a full hour before the next
  // try.
  last_read_ = now;
  std::vector<ClockTarget> clocks;
  std::unique_ptr<db::ClockLocks> locks;
  try {
    clocks = clocks_();
    if (locks_) locks = locks_();
  } catch (const std::exception& e) {
    log_.GeraLog("Erro", std::string("Hora dos relógios não lida: ") + e.what());
    // Still true: the attempt counts as this hour's reading.
    return true;
  }
  // A clock that failed this cycle would only make the reading wait for its
  // time-out; it is read at the next hour.
  const StatusSnapshot snapshot = model_.Snapshot();
  auto answered = [&](const ClockTarget& clock) {
    for (const ClockStatus& c : snapshot.clocks) {
      // A clock counts only when both its serial and its model match a snapshot entry.
      if (c.serial == clock.numero_serie && c.model == clock.modelo) {
        // A clock left to another instance is not this one's to read.
        return c.state == ClockState::kOk && c.reason.empty();
      }
    }
    return false;
  };
  for (const ClockTarget& clock : clocks) {
    if (!ClockTime::Supports(clock.modelo) || !answered(clock)) continue;
    std::unique_ptr<db::ClockLease> lease;  // held over the reading and the setting
    if (locks) {
      try {
        // A throwing Try is treated like a lock held elsewhere, so the clock is skipped.
        lease = locks->Try(clock.numero_serie).lease;
      } catch (const std::exception&) {
      }
      if (!lease) continue;  // another instance talks to it now, or no database
    }
    const ClockTimeResult read = clock_time_.ReadDrift(clock);
    if (read.kind != ClockTimeResult::kDone) continue;  // the cycle's state tells why
    model_.SetDrift(clock.numero_serie, read.drift_seconds, now);
    // A limit of 0 or below turns setting off, and a drift equal to the limit is left alone. With
    // limit 30 and drift -31, llabs gives 31 > 30, so the clock is set.
    if (drift_limit_s_ <= 0 || std::llabs(read.drift_seconds) <= drift_limit_s_) continue;
    // The cycle's time, used to render the clock's time as it was before setting.
    const std::time_t read_at = std::chrono::system_clock::to_time_t(now);
    if (clock_time_.SetToServerTime(clock).kind == ClockTimeResult::kDone) {
      log_.GeraLog("Info", ClockSetText(clock, read.drift_seconds));
      // Taken after the set, so "time_after" shows the clock at the moment it was re-read rather
      // than at `now`.
      const std::time_t after_at = std::time(nullptr);
      const ClockTimeResult again = clock_time_.ReadDrift(clock);
      if (again.kind == ClockTimeResult::kDone) {
        // The re-read drift replaces the first one under the same `now`.
        model_.SetDrift(clock.numero_serie, again.drift_seconds, now);
      }
      if (audit_) {
        nlohmann::ordered_json report{{"clocks", nlohmann::ordered_json::array()}};
        nlohmann::ordered_json entry{{"serial", clock.numero_serie},
                                     {"address", clock.endereco_ip},
                                     {"result", "set"},
                                     {"drift_before_s", read.drift_seconds},
                                     {"time_before", ClockTimeText(read_at, read.drift_seconds)}};
        if (again.kind == ClockTimeResult::kDone) {
          entry["drift_after_s"] = again.drift_seconds;
          entry["time_after"] = ClockTimeText(after_at, again.drift_seconds);
        }
        report["clocks"].push_back(entry);
        // The report holds this one clock only; each text derived from it goes to the audit
        // callback.
        for (const std::string& text : TimeSetAuditTexts(report)) audit_(text);
      }
    }
  }
  return true;
}

}  // namespace pontalis::status
