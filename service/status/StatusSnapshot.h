#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/CycleOutcome.h"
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
  long long imported_last_cycle = 0;
  long long imported_since_start = 0;  // since the service started
  std::optional<long long> max_nsr;
  int failed_in_row = 0;
  std::optional<TimePoint> failing_since;  // start of the first failed cycle in the row
  std::optional<long long> drift_seconds;  // clock time minus server time
  std::optional<TimePoint> drift_read;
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

  // Every clock is ok (true when there is none).
  bool AllClocksOk() const;
  int CountIn(ClockState state) const;
};

}  // namespace pontalis::status
