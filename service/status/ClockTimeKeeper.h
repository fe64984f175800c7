#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/LogSink.h"
#include "drivers/ClockTime.h"
#include "status/StatusModel.h"
#include "sync/db/ClockLock.h"

namespace pontalis::status {

// Reads the drift of every clock whose family can tell its time and that
// answered in the cycle, after the first cycle and then once an hour, into
// the status; with a drift limit
// (SYNC_TIME_DRIFT_S above 0), sets a clock that drifts further than that
// to the server's time and says so in an "Info" line.
class ClockTimeKeeper {
 public:
  static constexpr std::chrono::hours kEvery{1};

  // `locks`, when given, makes the clock locks for one reading: a clock is
  // read only under its lock, and passed over when another instance holds
  // it.
  ClockTimeKeeper(ClockTime& clock_time, StatusModel& model, LogSink& log, int drift_limit_s,
                  std::function<std::vector<ClockTarget>()> clocks,
                  std::function<std::unique_ptr<db::ClockLocks>()> locks = {});

  // Main thread, after a cycle. Reads when due; returns whether it read.
  bool AfterCycle(TimePoint now);
  // Where each automatic setting goes into the audit trail, with the clock's
  // time before and after.
  void SetAudit(std::function<void(const std::string& action)> audit) { audit_ = std::move(audit); }

 private:
  ClockTime& clock_time_;
  StatusModel& model_;
  LogSink& log_;
  const int drift_limit_s_;
  std::function<std::vector<ClockTarget>()> clocks_;
  std::function<std::unique_ptr<db::ClockLocks>()> locks_;
  std::optional<TimePoint> last_read_;
  std::function<void(const std::string&)> audit_;
};

}  // namespace pontalis::status
