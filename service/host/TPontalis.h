#pragma once

#include <chrono>
#include <string>

#include "host/CycleOutcome.h"
#include "host/CycleSteps.h"
#include "host/LogSink.h"
#include "host/ServiceManager.h"
#include "host/ServiceThread.h"
#include "host/ServiceTimer.h"

namespace pontalis {

struct CycleOptions {
  std::chrono::milliseconds interval{60000};
  // Logs a "Debug" line with a millisecond stamp at the start and at the end
  // of every cycle, so operators and tests can follow the cycles.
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

  // One cycle, on the main thread: Timer1 off, the three steps, Timer1 on.
  // The timer is re-armed even when a failure escapes the steps (only the log
  // writer can fail so); that failure goes to the event log and counts as a
  // failed cycle. Returns what the cycle achieved.
  CycleOutcome Timer1Timer();

  ServiceTimer Timer1;

 private:
  std::string Stamp() const;

  LogSink& log_;
  CycleSteps& steps_;
  ServiceManager& manager_;
  const std::string event_source_;
  const CycleOptions options_;
  const std::chrono::steady_clock::time_point created_;
};

}  // namespace pontalis
