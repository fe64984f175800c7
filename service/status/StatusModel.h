#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "base/CycleOutcome.h"
#include "status/StatusSnapshot.h"

namespace pontalis::status {

// The reasons of a clock left to another instance.
inline constexpr const char* kServidoPorOutra = "servido por outra instância";
inline constexpr const char* kColetadoPorOutra = "coletado por outra instância";

// A clock that crossed the offline line in a cycle, for the alerts.
struct ClockTransition {
  // kCertificateChanged: an HTTPS clock began to show another key.
  enum Kind { kWentOffline, kCameBack, kCertificateChanged };
  Kind kind;
  ClockStatus clock;  // the clock after the cycle
};

// The service's status, updated from each cycle's outcome on the main thread
// and read from the endpoint's thread: every member function holds one mutex.
class StatusModel {
 public:
  // `offline_after`: failed cycles in a row after which a clock is offline
  // (at least 1).
  StatusModel(int offline_after, TimePoint service_started);

  // Takes over what a previous run saved: the clocks' states, failure rows
  // and last times, the last cycle and the failed pushes. Counts since start
  // begin again at zero.
  void Restore(const StatusSnapshot& saved);

  // Folds one cycle in. Clocks the cycle collected or tried replace the
  // clock list; a cycle that reached no clock list keeps the previous one.
  // Returns the clocks that went offline or came back.
  std::vector<ClockTransition> Apply(const CycleOutcome& outcome);

  // A drift reading between cycles (by serial).
  // The name this instance goes by in the status, metrics and alerts.
  void SetInstance(const std::string& name);
  void SetDrift(const std::string& serial, long long drift_seconds, TimePoint read);

  void SetNextCycle(std::optional<TimePoint> next);
  // Marks a cycle as running (or asked for) from `since`, unless one already
  // is; returns the start time of the one that runs, none when marked now.
  std::optional<TimePoint> MarkCycleRunning(TimePoint since);
  // A cycle begins now (whether asked for or not).
  void SetCycleRunning(TimePoint since);
  // Takes back the mark made at `marked` by MarkCycleRunning; a cycle that
  // began meanwhile keeps its own, which is returned.
  std::optional<TimePoint> ClearCycleRunning(TimePoint marked);

  StatusSnapshot Snapshot() const;

 private:
  void ApplyClock(const ClockOutcome& outcome, const CycleOutcome& cycle, ClockStatus& clock,
                  std::vector<ClockTransition>& transitions) const;

  const int offline_after_;
  mutable std::mutex mutex_;
  StatusSnapshot snapshot_;
};

}  // namespace pontalis::status
