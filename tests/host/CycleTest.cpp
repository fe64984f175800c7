#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakeServiceManager.h"
#include "host/ServiceTimer.h"
#include "host/TPontalis.h"

namespace pontalis {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records the order of the steps and whether Timer1 was off while they ran.
struct RecordingSteps : CycleSteps {
  TPontalis* pontalis = nullptr;
  std::vector<std::string> calls;
  bool timer_on_during_steps = false;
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
  EXPECT_TRUE(manager.Events().empty());
}

TEST(Cycle, EscapingFailureIsReportedAndTheTimerRearmed) {
  RecordingLog log;
  RecordingSteps steps;
  steps.throw_in_second = true;
  FakeServiceManager manager;
  TPontalis pontalis(log, steps, manager, "Pontalis.exe");
  steps.pontalis = &pontalis;

  EXPECT_FALSE(pontalis.Timer1Timer().Succeeded());
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"Conectar", "Gerenciafuncionario"}));
  EXPECT_TRUE(pontalis.Timer1.Enabled());
  EXPECT_EQ(manager.Events(),
            (std::vector<std::pair<std::string, std::string>>{{"Pontalis.exe", "disco cheio"}}));
}

TEST(ServiceTimer, FiresOneIntervalAfterEnablingAndNotWhileDisabled) {
  ServiceTimer timer(60ms, /*enabled=*/false);
  std::atomic<Clock::time_point::rep> enabled_at{0};
  std::thread enabler([&] {
    std::this_thread::sleep_for(40ms);
    enabled_at = Clock::now().time_since_epoch().count();
    timer.SetEnabled(true);
  });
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
  EXPECT_FALSE(timer.WaitForTick());
  quitter.join();
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.WaitForTick()) << "quit stays in force";
}

}  // namespace
}  // namespace pontalis
