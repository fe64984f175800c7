/*
 * Tests the service cycle run by TPontalis::Timer1Timer and the ServiceTimer that schedules
 * cycles. A cycle turns Timer1 off and runs Conectar, Gerenciafuncionario and
 * SincronizarRegistroPto in order. It then hands the CycleOutcome to each registered observer
 * while the timer is still off, and re-arms the timer afterwards. An exception escaping a step or
 * an observer is sent to the service manager's event log under the program name instead of ending
 * the cycle. A log registered with WatchLog is reset at cycle start, and any write failure it
 * reports becomes the outcome's log_error, which by itself makes the cycle fail.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakeServiceManager.h"
#include "host/LogFailures.h"
#include "host/ServiceTimer.h"
#include "host/TPontalis.h"

namespace pontalis {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records the order of the steps and whether Timer1 was off while they ran.
struct RecordingSteps : CycleSteps {
  // Must point at the TPontalis under test before the cycle runs, because Record reads its Timer1.
  TPontalis* pontalis = nullptr;
  std::vector<std::string> calls;
  // ORed over every step, so a single step that sees the timer enabled makes it true.
  bool timer_on_during_steps = false;
  // When set, the second step throws, so the third step is never reached.
  bool throw_in_second = false;
  void Record(const char* name) {
    calls.push_back(name);
    timer_on_during_steps |= pontalis->Timer1.Enabled();
  }
  bool Conectar() override {
    Record("Conectar");
    return true;
  }
  PushOutcome Gerenciafuncionario() override {
    Record("Gerenciafuncionario");
    if (throw_in_second) throw std::runtime_error("disco cheio");
    return {};
  }
  CollectionOutcome SincronizarRegistroPto() override {
    Record("SincronizarRegistroPto");
    return {};
  }
};

TEST(Cycle, RunsTheStepsInOrderWithTimer1OffAndRearmsIt) {
  RecordingLog log;
  RecordingSteps steps;
  FakeServiceManager manager;
  TPontalis pontalis(log, steps, manager, "Pontalis.exe");
  steps.pontalis = &pontalis;
  EXPECT_TRUE(pontalis.Timer1.Enabled()) << "enabled from the module's creation";

  EXPECT_TRUE(pontalis.Timer1Timer().Succeeded());
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"Conectar", "Gerenciafuncionario",
                                                   "SincronizarRegistroPto"}));
  EXPECT_FALSE(steps.timer_on_during_steps);
  EXPECT_TRUE(pontalis.Timer1.Enabled());
  // Nothing threw, so nothing is reported to the manager.
  EXPECT_TRUE(manager.Events().empty());
}

TEST(Cycle, EscapingFailureIsReportedAndTheTimerRearmed) {
  RecordingLog log;
  RecordingSteps steps;
  steps.throw_in_second = true;
  FakeServiceManager manager;
  TPontalis pontalis(log, steps, manager, "Pontalis.exe");
  steps.pontalis = &pontalis;

  // The runtime_error from the second step is caught and the cycle counts as failed. Its message
  // reaches the manager with the program name given to TPontalis as the source.
  EXPECT_FALSE(pontalis.Timer1Timer().Succeeded());
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"Conectar", "Gerenciafuncionario"}));
  EXPECT_TRUE(pontalis.Timer1.Enabled());
  EXPECT_EQ(manager.Events(),
            (std::vector<std::pair<std::string, std::string>>{{"Pontalis.exe", "disco cheio"}}));
}

// Stands in for a log writer that could not write during the cycle.
struct FailingLog : LogFailures {
  // Counts BeginCycle calls, so the test can check that the cycle reset the watched log exactly
  // once.
  int cycles = 0;
  std::string failure;
  void BeginCycle() override {
    ++cycles;
    // Clearing at each cycle start keeps one cycle's write failure from being charged to the next.
    failure.clear();
  }
  std::string FailureSinceCycleStart() const override { return failure; }
};

struct LosingLogSteps : RecordingSteps {
  FailingLog* log = nullptr;
  bool Conectar() override {
    // Set after BeginCycle has already cleared it, as a log write failing mid-cycle would be.
    log->failure = "/srv/Pontalis.log: No space left on device";
    return RecordingSteps::Conectar();
  }
};

TEST(Cycle, ObserversSeeEachOutcomeWhileTheCycleStillRuns) {
  RecordingLog log;
  LosingLogSteps steps;
  FailingLog failing_log;
  steps.log = &failing_log;
  FakeServiceManager manager;
  TPontalis pontalis(log, steps, manager, "Pontalis.exe");
  steps.pontalis = &pontalis;
  // Without WatchLog the cycle would not consult this log and log_error would stay empty.
  pontalis.WatchLog(failing_log);

  std::vector<std::string> seen;
  pontalis.AddCycleObserver([&](const CycleOutcome& outcome) {
    seen.push_back("first:" + outcome.log_error);
    EXPECT_FALSE(pontalis.Timer1.Enabled()) << "observers run before the timer is re-armed";
    // RunningCycleStart holds the running cycle's start time only while the cycle runs; before and
    // after, it is nullopt.
    EXPECT_EQ(pontalis.RunningCycleStart(), outcome.started);
  });
  pontalis.AddCycleObserver([&](const CycleOutcome&) {
    seen.push_back("second");
    // This throw is still reported to the manager, and it neither skips re-arming the timer nor
    // prevents the outcome from being returned.
    throw std::runtime_error("status file not written");
  });

  EXPECT_EQ(pontalis.RunningCycleStart(), std::nullopt);
  const CycleOutcome outcome = pontalis.Timer1Timer();
  EXPECT_EQ(failing_log.cycles, 1);
  EXPECT_EQ(outcome.log_error, "/srv/Pontalis.log: No space left on device");
  // All three steps succeeded, so the lost log lines alone make this outcome fail.
  EXPECT_FALSE(outcome.Succeeded()) << "a cycle whose lines were lost failed";
  EXPECT_NE(outcome.FailureSummary().find("log não gravado: /srv/Pontalis.log"), std::string::npos)
      << outcome.FailureSummary();
  EXPECT_EQ(seen, (std::vector<std::string>{"first:/srv/Pontalis.log: No space left on device",
                                            "second"}));
  EXPECT_EQ(manager.Events(), (std::vector<std::pair<std::string, std::string>>{
                                  {"Pontalis.exe", "status file not written"}}));
  EXPECT_TRUE(pontalis.Timer1.Enabled());
  EXPECT_EQ(pontalis.RunningCycleStart(), std::nullopt);
}

TEST(CycleOutcome, SummaryNamesWhatFailed) {
  // A default-constructed outcome is not connected, and its summary then names only the database.
  CycleOutcome down;
  EXPECT_FALSE(down.Succeeded());
  EXPECT_EQ(down.FailureSummary(), "banco de dados não conectado");

  CycleOutcome clocks;
  clocks.connected = true;
  clocks.collection.clocks.resize(5);
  for (auto& clock : clocks.collection.clocks) clock.collected = true;
  EXPECT_TRUE(clocks.Succeeded());
  EXPECT_EQ(clocks.FailureSummary(), "");
  clocks.collection.clocks[1].collected = false;
  clocks.collection.clocks[4].collected = false;
  clocks.push.ok = false;
  EXPECT_FALSE(clocks.Succeeded());
  // The parts are joined with a semicolon, the queue failure first. The clock part reads failed of
  // total: clocks 1 and 4 uncollected out of five gives 2 de 5.
  EXPECT_EQ(clocks.FailureSummary(),
            "fila de funcionários não concluída; 2 de 5 relógios sem coleta");
}

TEST(ServiceTimer, FireNowStartsTheCycleAtOnceAndTheNextComesAnIntervalAfterItsEnd) {
  ServiceTimer timer(10s);
  const auto asked = Clock::now();
  ASSERT_TRUE(timer.FireNow());
  ASSERT_TRUE(timer.WaitForTick());
  EXPECT_LT(Clock::now() - asked, 1s) << "the tick came at once, not after the interval";
  // FireNow returns false once its tick has been taken, and also while the timer is disabled.
  EXPECT_FALSE(timer.FireNow()) << "the tick was taken: its cycle is about to start";

  // The cycle that took the tick: timer off, work, timer on.
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.FireNow()) << "a cycle is running";
  timer.SetEnabled(true);

  ServiceTimer short_timer(80ms);
  ASSERT_TRUE(short_timer.FireNow());
  ASSERT_TRUE(short_timer.WaitForTick());
  short_timer.SetEnabled(false);
  // The 50 ms of work stands in for the cycle, so the next tick must come a full 80 ms after
  // re-enabling, not 80 ms after the previous tick.
  std::this_thread::sleep_for(50ms);  // the cycle's work
  const auto cycle_end = Clock::now();
  short_timer.SetEnabled(true);
  ASSERT_TRUE(short_timer.WaitForTick());
  EXPECT_GE(Clock::now() - cycle_end, 80ms) << "re-armed from the end of the cycle";
}

TEST(ServiceTimer, FiresOneIntervalAfterEnablingAndNotWhileDisabled) {
  ServiceTimer timer(60ms, /*enabled=*/false);
  // The enabling time crosses threads as an atomic count since the steady clock's epoch, so the
  // main thread can read it without a data race.
  std::atomic<Clock::time_point::rep> enabled_at{0};
  std::thread enabler([&] {
    std::this_thread::sleep_for(40ms);
    enabled_at = Clock::now().time_since_epoch().count();
    timer.SetEnabled(true);
  });
  // Blocks while the timer is disabled and returns only a full interval after it is enabled.
  ASSERT_TRUE(timer.WaitForTick());
  const auto ticked = Clock::now();
  enabler.join();
  // Measured from the moment of enabling, so a slow machine cannot shorten it.
  EXPECT_GE(ticked - Clock::time_point(Clock::duration(enabled_at.load())), 60ms)
      << "a full interval after enabling";
}

TEST(ServiceTimer, EnablingAnEnabledTimerKeepsItsDueTime) {
  ServiceTimer timer(1000ms);
  const auto start = Clock::now();
  std::this_thread::sleep_for(500ms);
  timer.SetEnabled(true);
  ASSERT_TRUE(timer.WaitForTick());
  // A restart would put the tick at 1500 ms or later.
  EXPECT_LT(Clock::now() - start, 1400ms) << "re-enabling an enabled timer must not restart it";
}

TEST(ServiceTimer, QuitEndsAWaitOnADisabledTimer) {
  ServiceTimer timer(10ms, /*enabled=*/false);
  std::thread quitter([&] {
    std::this_thread::sleep_for(20ms);
    timer.Quit();
  });
  // Quit wakes a wait even on a disabled timer; false from WaitForTick means stop, not a tick.
  EXPECT_FALSE(timer.WaitForTick());
  quitter.join();
  // Re-enabling after Quit does not undo it.
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.WaitForTick()) << "quit stays in force";
}

}  // namespace
}  // namespace pontalis
