#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/CycleOutcome.h"
#include "base/CycleSteps.h"
#include "base/LogSink.h"
#include "host/LogFailures.h"
#include "host/ServiceManager.h"
#include "host/ServiceThread.h"
#include "host/ServiceTimer.h"

namespace pontalis {

struct CycleOptions {
  std::chrono::milliseconds interval{60000};
  // Logs a "Debug" line at the start and at the end of every cycle, with the
  // milliseconds since the program started ("aos N ms de execução") and, at
  // the end, the cycle's own length ("duração N ms").
  bool verbose = false;
  // Test aid: the cycle waits this long after its steps, standing in for a
  // slow cycle. Zero in normal operation.
  std::chrono::milliseconds test_delay{0};
};

// The service module: its handlers, the cycle timer Timer1 (enabled from the
// module's creation) and the cycle, and the log writer that every part of the
// program reaches through this module.
class TPontalis : public LogSink, public ServiceHandlers {
 public:
  // `event_source` names the program in event-log entries of main-thread
  // failures (the executable's file name).
  TPontalis(LogSink& log, CycleSteps& steps, ServiceManager& manager, std::string event_source,
            CycleOptions options = {});

  void GeraLog(const std::string& tipo, const std::string& msg) override;
  void ZeraDiretorio(const std::string& diretorio);

  void ServiceAfterInstall();
  void ServiceAfterUninstall();
  void ServiceStart(bool& started) override;
  void ServiceExecute(ServiceThread& thread) override;
  void ServiceStop(bool& stopped) override;
  void ServicePause(bool& paused) override;
  void ServiceContinue(bool& continued) override;
  // Whether the service manager has paused the service (cycles go on).
  bool Paused() const { return paused_; }

  // One cycle, on the main thread: Timer1 off, the three steps, the
  // observers, Timer1 on. The timer is re-armed even when a failure escapes
  // the steps; that failure goes to the event log and counts as a failed
  // cycle. Returns what the cycle achieved.
  CycleOutcome Timer1Timer();

  using CycleObserver = std::function<void(const CycleOutcome&)>;
  // Called on the main thread at the end of every cycle, in the order added,
  // before Timer1 is re-armed. A failure escaping an observer goes to the
  // event log; the cycle's outcome stays as it was. Add observers before the
  // first cycle.
  void AddCycleObserver(CycleObserver observer);

  // Lines the log writer could not write during a cycle make it a failed
  // cycle (CycleOutcome::log_error). Set before the first cycle.
  void WatchLog(LogFailures& failures) { log_failures_ = &failures; }

  // The start of the cycle now running; empty between cycles. Any thread.
  std::optional<std::chrono::system_clock::time_point> RunningCycleStart() const;

  ServiceTimer Timer1;

 private:
  std::string Stamp() const;

  LogSink& log_;
  CycleSteps& steps_;
  ServiceManager& manager_;
  const std::string event_source_;
  const CycleOptions options_;
  const std::chrono::steady_clock::time_point created_;
  std::vector<CycleObserver> observers_;
  std::atomic<bool> paused_{false};
  LogFailures* log_failures_ = nullptr;

  mutable std::mutex running_mutex_;
  std::optional<std::chrono::system_clock::time_point> running_since_;
};

}  // namespace pontalis
