/*
 * Keeps the service's StatusSnapshot under one mutex and folds each cycle's outcome into it. Apply
 * rebuilds the clock list from the cycle's clock outcomes, carrying each clock's previous record
 * forward by serial and model. It then records the cycle, its histogram buckets, the failed pushes
 * and the queue counts. ApplyClock decides each clock's state and the transitions the alerts need.
 * MarkCycleRunning, SetCycleRunning and ClearCycleRunning share the cycle-running mark, which
 * Apply clears when a cycle ends; Snapshot hands readers a copy.
 */
#include "status/StatusModel.h"

#include <algorithm>

namespace pontalis::status {
namespace {

// Both serial and model must match, so a clock reporting the same serial under another model
// starts from a fresh ClockStatus.
ClockStatus* Find(std::vector<ClockStatus>& clocks, const std::string& serial,
                  const std::string& model) {
  for (ClockStatus& c : clocks) {
    if (c.serial == serial && c.model == model) return &c;
  }
  return nullptr;
}

}  // namespace

StatusModel::StatusModel(int offline_after, TimePoint service_started)
    : offline_after_(std::max(1, offline_after)) {
  snapshot_.service.started = service_started;
}

void StatusModel::Restore(const StatusSnapshot& saved) {
  // Counters, history, service fields and the instance name are not taken over; the running
  // process keeps its own.
  std::lock_guard lock(mutex_);
  snapshot_.last_cycle = saved.last_cycle;
  snapshot_.failed_pushes = saved.failed_pushes;
  snapshot_.clocks = saved.clocks;
  snapshot_.queue = saved.queue;
  for (ClockStatus& c : snapshot_.clocks) {
    // The per-start counts restart even though the rest of each clock record carries over.
    c.imported_last_cycle = 0;
    c.imported_since_start = 0;
  }
}

std::vector<ClockTransition> StatusModel::Apply(const CycleOutcome& outcome) {
  std::lock_guard lock(mutex_);
  std::vector<ClockTransition> transitions;
  // A collection that failed before listing any clock keeps the previous clocks. Otherwise the
  // list follows the outcome's order, and clocks absent from the outcome drop out.
  const bool reached_clocks = outcome.collection.ok || !outcome.collection.clocks.empty();
  if (reached_clocks) {
    std::vector<ClockStatus> clocks;
    for (const ClockOutcome& o : outcome.collection.clocks) {
      const ClockStatus* before = Find(snapshot_.clocks, o.numero_serie, o.modelo);
      ClockStatus clock = before != nullptr ? *before : ClockStatus{};
      ApplyClock(o, outcome, clock, transitions);
      clocks.push_back(std::move(clock));
    }
    snapshot_.clocks = std::move(clocks);
  }

  CycleStatus cycle;
  cycle.started = outcome.started;
  cycle.ended = outcome.ended;
  cycle.ok = outcome.Succeeded();
  cycle.summary = outcome.FailureSummary();
  snapshot_.last_cycle = cycle;
  // Picks the counter by reference and increments it.
  ++(cycle.ok ? snapshot_.counters.cycles_ok : snapshot_.counters.cycles_errors);
  const double seconds = std::chrono::duration<double>(cycle.ended - cycle.started).count();
  StatusCounters& counters = snapshot_.counters;
  counters.cycle_seconds_sum += seconds;
  // The buckets are cumulative. With bounds such as 1, 5 and 30, a 4.2 s cycle increments the 5
  // and 30 buckets but not the 1 bucket.
  for (size_t i = 0; i < StatusCounters::kCycleBucketCount; ++i) {
    if (seconds <= StatusCounters::kCycleBuckets[i]) ++counters.cycle_bucket[i];
  }

  for (const PushFailure& f : outcome.push.failures) {
    snapshot_.failed_pushes.push_back(f);
    ++snapshot_.counters.push_failures;
  }
  // When the push reports no count, the previous queue figures and their counted time stay.
  if (outcome.push.queue_rows) {
    snapshot_.queue.rows = outcome.push.queue_rows;
    snapshot_.queue.stuck_count = outcome.push.stuck_count;
    snapshot_.queue.stuck = outcome.push.stuck;
    snapshot_.queue.counted = outcome.ended;
  }
  // Trims the oldest entries from the front, keeping the newest kFailedPushesKept.
  while (snapshot_.failed_pushes.size() > StatusSnapshot::kFailedPushesKept) {
    snapshot_.failed_pushes.pop_front();
  }
  // Ends any running mark unconditionally, whichever call set it.
  snapshot_.service.cycle_running_since.reset();
  return transitions;
}

void StatusModel::ApplyClock(const ClockOutcome& o, const CycleOutcome& cycle, ClockStatus& clock,
                             std::vector<ClockTransition>& transitions) const {
  clock.model = o.modelo;
  clock.serial = o.numero_serie;
  clock.address = o.endereco_ip;
  clock.last_attempt = cycle.ended;
  // max_nsr keeps the last known value when this cycle read none, while suspect_dates accumulates
  // across cycles.
  if (o.max_nsr) clock.max_nsr = o.max_nsr;
  clock.suspect_dates += o.suspect_dates;
  if (!o.last_suspect_date.empty()) clock.last_suspect_date = o.last_suspect_date;
  // Cleared every cycle, so served_by is set only while the clock is being left to another
  // instance.
  clock.served_by.clear();
  // Returns before the drift and error fields are touched, so those keep what this instance last
  // saw.
  if (LeftToOtherInstance(o.failure)) {
    // Another instance's this cycle: nothing failed here, and what is known
    // of the clock from its own cycles stays.
    clock.state = ClockState::kOk;
    clock.reason = o.failure == ClockFailure::kNotServedHere ? kServidoPorOutra : kColetadoPorOutra;
    clock.served_by = o.other_instance;
    clock.imported_last_cycle = 0;
    clock.failed_in_row = 0;
    clock.failing_since.reset();
    return;
  }
  if (o.drift_seconds) {
    clock.drift_seconds = o.drift_seconds;
    clock.drift_read = cycle.ended;
  }
  if (o.collected) {
    const bool was_offline = clock.state == ClockState::kOffline;
    // error_ended is stamped only when there was a failing run to end.
    if (clock.failed_in_row > 0) clock.error_ended = cycle.ended;
    clock.state = ClockState::kOk;
    clock.reason.clear();
    clock.last_success = cycle.ended;
    clock.imported_last_cycle = o.imported;
    clock.imported_since_start += o.imported;
    clock.failed_in_row = 0;
    clock.failing_since.reset();
    // Only a return from kOffline raises an alert; recovering from kError or kMismatch is silent.
    if (was_offline) transitions.push_back({ClockTransition::kCameBack, clock});
    return;
  }
  clock.imported_last_cycle = 0;
  // Read before reason is overwritten below. It is true when the previous cycle already reported
  // the certificate change, so that alert fires once per run of such failures.
  const bool certificate_told = clock.state == ClockState::kMismatch &&
                                clock.reason == ClockFailureName(ClockFailure::kCertificateChanged);
  clock.reason = ClockFailureName(o.failure);
  clock.last_error = o.error;
  clock.last_error_time = cycle.ended;
  // The first failure of a run sets failing_since to the cycle's start and drops the previous
  // recovery time.
  if (clock.failed_in_row == 0) {
    clock.failing_since = cycle.started;
    clock.error_ended.reset();
  }
  // Incremented before the offline check. With offline_after_ set to 3, the third failed cycle in
  // a row goes offline and emits one kWentOffline.
  ++clock.failed_in_row;
  // These checks come before the offline ones. So a clock already offline that answers with
  // another serial or key leaves kOffline, without any kCameBack.
  if (o.failure == ClockFailure::kSerialMismatch) {
    // Another clock answers: it communicates, so it is never "offline".
    clock.state = ClockState::kMismatch;
  } else if (o.failure == ClockFailure::kNsrJump) {
    // It answers; its punches wait for the operator, not for the network.
    clock.state = ClockState::kError;
  } else if (o.failure == ClockFailure::kCertificateChanged) {
    // It answers, with a key not trusted: told once, when it starts.
    clock.state = ClockState::kMismatch;
    if (!certificate_told) transitions.push_back({ClockTransition::kCertificateChanged, clock});
  } else if (clock.state == ClockState::kOffline) {
    // Stays offline; told once already.
  } else if (clock.failed_in_row >= offline_after_) {
    // A clock that was kMismatch and then fails on the network may already have a count past the
    // line. In that case it goes offline and alerts at once.
    clock.state = ClockState::kOffline;
    transitions.push_back({ClockTransition::kWentOffline, clock});
  } else {
    clock.state = ClockState::kError;
  }
}

void StatusModel::SetInstance(const std::string& name) {
  std::lock_guard lock(mutex_);
  snapshot_.service.instance = name;
}

void StatusModel::SetDrift(const std::string& serial, long long drift_seconds, TimePoint read) {
  std::lock_guard lock(mutex_);
  for (ClockStatus& c : snapshot_.clocks) {
    // Matches by serial only, so every listed clock with that serial takes the reading, whatever
    // its model.
    if (c.serial == serial) {
      c.drift_seconds = drift_seconds;
      c.drift_read = read;
    }
  }
}

void StatusModel::SetNextCycle(std::optional<TimePoint> next) {
  std::lock_guard lock(mutex_);
  snapshot_.service.next_cycle = next;
}

std::optional<TimePoint> StatusModel::MarkCycleRunning(TimePoint since) {
  std::lock_guard lock(mutex_);
  // Returns the existing start without replacing it, so a second request reports when the running
  // cycle began.
  if (snapshot_.service.cycle_running_since) return snapshot_.service.cycle_running_since;
  snapshot_.service.cycle_running_since = since;
  return std::nullopt;
}

void StatusModel::SetCycleRunning(TimePoint since) {
  std::lock_guard lock(mutex_);
  snapshot_.service.cycle_running_since = since;
}

std::optional<TimePoint> StatusModel::ClearCycleRunning(TimePoint marked) {
  std::lock_guard lock(mutex_);
  auto& since = snapshot_.service.cycle_running_since;
  // A mark set at another time is left in place and returned. An empty mark, or one equal to
  // `marked`, ends up empty.
  if (since && *since != marked) return since;
  since.reset();
  return std::nullopt;
}

StatusSnapshot StatusModel::Snapshot() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so callers can read it without further locking.
  return snapshot_;
}

}  // namespace pontalis::status
