#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/CycleOutcome.h"
#include "status/ClockHistory.h"
#include "status/TimeText.h"

namespace pontalis::status {

// What an operator sees of one active clock.
enum class ClockState {
  kOk,        // collected in the last cycle
  kError,     // not collected in the last cycle
  kOffline,   // not collected in OFFLINE_AFTER cycles in a row
  kMismatch,  // the address answers as another clock
};

const char* ClockStateName(ClockState state);
// What a stored reason (a ClockFailureName) means for people; the name
// itself for one this build does not know.
std::string ReasonText(const std::string& reason);
std::optional<ClockState> ClockStateFromName(const std::string& name);

struct ClockStatus {
  std::string model;
  std::string serial;   // as stored in the clock's row
  std::string address;  // as stored in the clock's row
  ClockState state = ClockState::kOk;
  // ClockFailureName of the last failure; empty when ok. A clock left to
  // another instance this cycle is kOk with "servido por outra instância"
  // (outside CLOCKS) or "coletado por outra instância" (its lock was held).
  std::string reason;
  std::string served_by;  // the instance that collected it, when known
  std::optional<TimePoint> last_attempt;
  std::optional<TimePoint> last_success;
  std::string last_error;  // text of the last failure, kept after a success
  std::optional<TimePoint> last_error_time;
  // The end of the last run of failures: the first success after it.
  std::optional<TimePoint> error_ended;
  long long imported_last_cycle = 0;
  long long imported_since_start = 0;  // since the service started
  std::optional<long long> max_nsr;
  int failed_in_row = 0;
  std::optional<TimePoint> failing_since;  // start of the first failed cycle in the row
  std::optional<long long> drift_seconds;  // clock time minus server time
  std::optional<TimePoint> drift_read;
  // Punches stored since the start with a "data suspeita", and the date and
  // time of the last one ("DD/MM/YYYY HH:MM"; empty when none).
  long long suspect_dates = 0;
  std::string last_suspect_date;
  // From the clock's [relogio SERIAL] section, where set (not saved).
  std::string name;
  std::string place;
};

struct CycleStatus {
  TimePoint started;
  TimePoint ended;
  bool ok = true;
  std::string summary;  // what failed; empty when ok
};

struct ServiceInfo {
  std::string instance;  // this instance's name (INSTANCE_NAME or the host name)
  bool paused = false;
  TimePoint started;
  std::optional<TimePoint> next_cycle;
  std::optional<TimePoint> cycle_running_since;  // a cycle runs or was asked for
};

// Counters since the service started, for the metrics.
struct StatusCounters {
  long long cycles_ok = 0;
  long long cycles_errors = 0;
  long long push_failures = 0;
  long long alerts_sent = 0;    // deliveries that succeeded, over all channels
  long long alerts_failed = 0;  // delivery attempts that failed
  // Upper bounds in seconds of the cycle duration histogram's buckets; the
  // +Inf bucket is all cycles.
  static constexpr double kCycleBuckets[] = {0.5, 1, 2, 5, 10, 30, 60, 120, 300, 600};
  static constexpr size_t kCycleBucketCount = sizeof(kCycleBuckets) / sizeof(kCycleBuckets[0]);
  long long cycle_bucket[kCycleBucketCount] = {};  // cycles that took at most that long
  double cycle_seconds_sum = 0;
};

// The employee queue as last counted.
struct QueueStatus {
  std::optional<long long> rows;  // rows in REP_FUNCIONARIO; unset when never counted
  long long stuck_count = 0;      // rows the push can never select
  std::vector<StuckRow> stuck;    // the first of them, by ID
  std::optional<TimePoint> counted;
};

// The whole status: what the file holds and what the endpoint answers.
struct StatusSnapshot {
  static constexpr size_t kFailedPushesKept = 100;

  std::optional<TimePoint> saved_at;
  ServiceInfo service;
  std::optional<CycleStatus> last_cycle;
  StatusCounters counters;
  std::vector<ClockStatus> clocks;
  std::deque<PushFailure> failed_pushes;  // oldest first, at most kFailedPushesKept
  QueueStatus queue;
  // Each clock's history, where one is kept (not saved in the status file).
  std::vector<ClockHistoryView> history;

  const ClockHistoryView* HistoryOf(const std::string& serial) const;

  // Every clock is ok (true when there is none).
  bool AllClocksOk() const;
  int CountIn(ClockState state) const;
};

}  // namespace pontalis::status
