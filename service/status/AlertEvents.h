#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "alerts/Alert.h"
#include "base/CycleOutcome.h"
#include "settings/Settings.h"
#include "status/StatusModel.h"

namespace pontalis::status {

// Turns what the service and its cycles do into alerts, each sent once per
// change and never once per cycle: a clock going offline and coming back, a
// clock failing in a way of its own (see kFailureAlerts), a drift past
// SYNC_TIME_DRIFT_S, new stuck queue rows, the database unreachable for
// OFFLINE_AFTER cycles and back, the service starting and stopping. Main
// thread only.
class AlertEvents {
 public:
  explicit AlertEvents(const Settings& settings);

  alerts::Alert ServiceStarted(TimePoint now) const;
  alerts::Alert ServiceStopping(TimePoint now) const;
  // A manual AFD import that failed.
  alerts::Alert ImportFailed(const std::string& serial, const std::string& why,
                             TimePoint now) const;
  // The alerts of one cycle, from its outcome, the offline transitions it
  // made and the status after it.
  std::vector<alerts::Alert> AfterCycle(const CycleOutcome& outcome,
                                        const std::vector<ClockTransition>& transitions,
                                        const StatusSnapshot& after);

  // A clock alert with the clock's name and place from its [relogio SERIAL]
  // section.
  alerts::Alert ForClock(const std::string& kind, const std::string& serial,
                         const std::string& address, TimePoint time, std::string text) const;

 private:
  const Settings settings_;
  std::map<std::string, ClockFailure> told_failure_;  // serial → kind told last
  std::set<std::string> drifting_;                    // serials told as drifting
  std::set<std::string> stuck_told_;                  // stuck row keys told
  std::set<std::string> quiet_told_;                  // serials told as quiet
  int database_failed_in_row_ = 0;
  bool database_told_ = false;
};

}  // namespace pontalis::status
