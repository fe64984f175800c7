/*
 * Carries out the service handlers and the timed cycle for the program. The start and continue
 * handlers enable Timer1, and the stop handler disables it. The execute handler blocks in the
 * service thread's request processing until a stop ends it. Timer1Timer runs one cycle on the main
 * thread. It disables Timer1, records the cycle start for other threads, runs the three steps,
 * tells the observers and enables Timer1 again. The cycle start in running_since_ is shared under
 * running_mutex_.
 */
#include "host/TPontalis.h"

#include <exception>
#include <thread>

#include "base/WorkDirectory.h"

namespace pontalis {
namespace {

// Pause of the execute loop after its requests end.
constexpr std::chrono::milliseconds kExecuteLoopPause{500};

}  // namespace

TPontalis::TPontalis(LogSink& log, CycleSteps& steps, ServiceManager& manager,
                     std::string event_source, CycleOptions options)
    : Timer1(options.interval, /*enabled=*/true),
      log_(log),
      steps_(steps),
      manager_(manager),
      event_source_(std::move(event_source)),
      options_(options),
      created_(std::chrono::steady_clock::now()) {}

void TPontalis::GeraLog(const std::string& tipo, const std::string& msg) {
  log_.GeraLog(tipo, msg);
}

void TPontalis::ZeraDiretorio(const std::string& diretorio) {
  pontalis::ZeraDiretorio(diretorio, *this);
}

void TPontalis::ServiceAfterInstall() { GeraLog("Info", "Serviço instalado"); }

void TPontalis::ServiceAfterUninstall() { GeraLog("Info", "Serviço desinstalado."); }

void TPontalis::ServiceStart(bool& started) {
  // `started` arrives true from ServiceThread; Timer1 is already enabled from construction, so
  // this only re-enables it after a disable.
  if (started) Timer1.SetEnabled(true);
}

void TPontalis::ServiceExecute(ServiceThread& thread) {
  while (!thread.Terminated()) {
    // Re-enables the timer, which may have been disabled while the service was stopped, before
    // waiting for requests.
    Timer1.SetEnabled(true);
    GeraLog("Info", "Serviço Executado, Timer Ligado!");
    // Returns only once a stop or shutdown has been handled, so the loop normally runs a single
    // time.
    thread.ProcessRequests(/*wait_for_termination=*/true);
    std::this_thread::sleep_for(kExecuteLoopPause);
  }
}

void TPontalis::ServiceStop(bool& stopped) {
  if (stopped) Timer1.SetEnabled(false);
}

// Only sets the flag; Timer1 stays as it is, so cycles keep running while paused. The log line is
// written even when the pause is refused.
void TPontalis::ServicePause(bool& paused) {
  if (paused) paused_ = true;
  GeraLog("Info", "Serviço Pausado");
}

void TPontalis::ServiceContinue(bool& continued) {
  if (continued) {
    Timer1.SetEnabled(true);
    paused_ = false;
  }
  GeraLog("info", "Serviço reiniciado");
}

void TPontalis::AddCycleObserver(CycleObserver observer) {
  observers_.push_back(std::move(observer));
}

std::optional<std::chrono::system_clock::time_point> TPontalis::RunningCycleStart() const {
  std::lock_guard lock(running_mutex_);
  return running_since_;
}

// Each exception escaping the steps is logged and recorded as a failed collection, and the
// remaining steps are skipped. The outcome is still completed, passed to the observers and
// returned.
CycleOutcome TPontalis::Timer1Timer() {
  // Disabling first makes FireNow refuse during the cycle and clears the taken tick. It also means
  // the next tick comes one full interval after the re-enable at the end.
  Timer1.SetEnabled(false);
  CycleOutcome outcome;
  outcome.started = std::chrono::system_clock::now();
  {
    std::lock_guard lock(running_mutex_);
    running_since_ = outcome.started;
  }
  // Marks the cycle start so that only write failures of this cycle count in log_error.
  if (log_failures_ != nullptr) log_failures_->BeginCycle();
  try {
    if (options_.verbose) GeraLog("Debug", "Ciclo iniciado aos " + Stamp() + " de execução");
    outcome.connected = steps_.Conectar();
    outcome.push = steps_.Gerenciafuncionario();
    outcome.collection = steps_.SincronizarRegistroPto();
    // With test_delay set to, e.g., 5000 ms, every cycle lasts at least five seconds longer.
    if (options_.test_delay.count() > 0) std::this_thread::sleep_for(options_.test_delay);
    if (options_.verbose) {
      const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now() - outcome.started);
      GeraLog("Debug", "Ciclo concluído aos " + Stamp() + " de execução; duração " +
                           std::to_string(length.count()) + " ms");
    }
  } catch (const std::exception& e) {
    manager_.LogEvent(event_source_, e.what());
    outcome.collection.ok = false;
    outcome.collection.error = e.what();
  } catch (...) {
    manager_.LogEvent(event_source_, "unknown error");
    outcome.collection.ok = false;
    outcome.collection.error = "unknown error";
  }
  outcome.ended = std::chrono::system_clock::now();
  if (log_failures_ != nullptr) outcome.log_error = log_failures_->FailureSinceCycleStart();
  // Each observer is isolated: one that throws is logged and the observers after it still run.
  for (const CycleObserver& observer : observers_) {
    try {
      observer(outcome);
    } catch (const std::exception& e) {
      manager_.LogEvent(event_source_, e.what());
    } catch (...) {
      manager_.LogEvent(event_source_, "unknown error");
    }
  }
  {
    std::lock_guard lock(running_mutex_);
    running_since_.reset();
  }
  // Runs on every path, since all exceptions are caught above; the next tick comes one interval
  // from here.
  Timer1.SetEnabled(true);
  return outcome;
}

// Milliseconds since construction, e.g. "1500 ms" one and a half seconds after the module was
// created.
std::string TPontalis::Stamp() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - created_);
  return std::to_string(ms.count()) + " ms";
}

}  // namespace pontalis
