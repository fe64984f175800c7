/*
 * Runs ServiceThread's ServiceMain against a fake service manager and sends it control codes, then
 * checks the exact statuses the manager received, the lines TPontalis logged, the cycle timer's
 * state and the events written for failures. Each threaded test starts ServiceMain, waits until
 * two statuses (start pending, running) are reported so no control arrives before the service is
 * up, and ends with stop or shutdown so the thread can be joined.
 */
#include <gtest/gtest.h>

#include <thread>

#include "FakeServiceManager.h"
#include "base/EmptyCycleSteps.h"
#include "host/ServiceThread.h"
#include "host/TPontalis.h"

namespace pontalis {
namespace {

using S = ServiceStatus;
using Line = std::pair<std::string, std::string>;

// Members are initialized in declaration order, so the log, steps and manager exist before
// TPontalis is built from them, and TPontalis before ServiceThread.
struct Fixture {
  RecordingLog log;
  EmptyCycleSteps steps;
  FakeServiceManager manager;
  TPontalis pontalis{log, steps, manager, "Pontalis.exe"};
  ServiceThread thread{pontalis, manager, "Pontalis"};
};

TEST(ServiceThread, StartPauseContinueInterrogateStop) {
  Fixture f;
  // Switched off first, so the check after pause can pass only if starting the service turned the
  // timer on.
  f.pontalis.Timer1.SetEnabled(false);
  std::thread service([&] { f.thread.ServiceMain(); });
  ASSERT_TRUE(f.manager.WaitForStatuses(2));
  f.thread.Control({ControlCode::kPause});
  ASSERT_TRUE(f.manager.WaitForStatuses(4));
  EXPECT_TRUE(f.pontalis.Timer1.Enabled()) << "pause leaves the cycle timer running";
  f.thread.Control({ControlCode::kContinue});
  f.thread.Control({ControlCode::kInterrogate});
  f.thread.Control({ControlCode::kStop});
  service.join();

  // Interrogate adds a second kRunning: it reports the current status again without changing it.
  EXPECT_EQ(f.manager.Statuses(), (std::vector<S>{S::kStartPending, S::kRunning, S::kPausePending,
                                                  S::kPaused, S::kContinuePending, S::kRunning,
                                                  S::kRunning, S::kStopPending, S::kStopped}));
  EXPECT_EQ(f.log.Lines(), (std::vector<Line>{{"Info", "Serviço Executado, Timer Ligado!"},
                                              {"Info", "Serviço Pausado"},
                                              {"info", "Serviço reiniciado"}}));
  EXPECT_FALSE(f.pontalis.Timer1.Enabled()) << "stop disables the cycle timer";
  EXPECT_TRUE(f.manager.Events().empty());
}

TEST(ServiceThread, ShutdownEndsWithoutTheStopHandler) {
  Fixture f;
  std::thread service([&] { f.thread.ServiceMain(); });
  ASSERT_TRUE(f.manager.WaitForStatuses(2));
  // Shutdown skips the stop handler, so the statuses go straight to stop pending and stopped, and
  // the timer stays enabled, unlike after kStop.
  f.thread.Control({ControlCode::kShutdown});
  service.join();
  EXPECT_EQ(f.manager.Statuses(),
            (std::vector<S>{S::kStartPending, S::kRunning, S::kStopPending, S::kStopped}));
  EXPECT_TRUE(f.pontalis.Timer1.Enabled());
}

TEST(ServiceThread, StopWhilePausedEndsTheService) {
  Fixture f;
  std::thread service([&] { f.thread.ServiceMain(); });
  ASSERT_TRUE(f.manager.WaitForStatuses(2));
  f.thread.Control({ControlCode::kPause});
  ASSERT_TRUE(f.manager.WaitForStatuses(4));
  f.thread.Control({ControlCode::kStop});
  service.join();
  EXPECT_EQ(f.manager.Statuses(), (std::vector<S>{S::kStartPending, S::kRunning, S::kPausePending,
                                                  S::kPaused, S::kStopPending, S::kStopped}));
}

// fail_on makes the log fail on the pause message; the service then reports kRunning again instead
// of kPaused and writes one event naming the request and the reason.
TEST(ServiceThread, FailedControlRequestIsLoggedAndTheEarlierStatusReportedAgain) {
  Fixture f;
  f.log.fail_on = "Serviço Pausado";
  std::thread service([&] { f.thread.ServiceMain(); });
  ASSERT_TRUE(f.manager.WaitForStatuses(2));
  f.thread.Control({ControlCode::kPause});
  f.thread.Control({ControlCode::kStop});
  service.join();
  EXPECT_EQ(f.manager.Statuses(), (std::vector<S>{S::kStartPending, S::kRunning, S::kPausePending,
                                                  S::kRunning, S::kStopPending, S::kStopped}));
  EXPECT_EQ(f.manager.Events(),
            (std::vector<Line>{{"Pontalis", "Service failed on pause: log file locked"}}));
}

TEST(ServiceThread, FailedExecuteEndsTheService) {
  Fixture f;
  f.log.fail_on = "Serviço Executado, Timer Ligado!";
  // Called on this thread with no control sent: when the start message cannot be logged,
  // ServiceMain reports kStopped right after kRunning, with no stop pending, and returns.
  f.thread.ServiceMain();  // returns by itself
  EXPECT_EQ(f.manager.Statuses(), (std::vector<S>{S::kStartPending, S::kRunning, S::kStopped}));
  EXPECT_EQ(f.manager.Events(),
            (std::vector<Line>{{"Pontalis", "Service failed on execute: log file locked"}}));
}

TEST(ServiceThread, RefusedStatusReportGoesToTheEventLog) {
  Fixture f;
  f.manager.refuse_status = true;
  std::thread service([&] { f.thread.ServiceMain(); });
  ASSERT_TRUE(f.manager.WaitForStatuses(2));
  f.thread.Control({ControlCode::kStop});
  service.join();
  const auto events = f.manager.Events();
  // With refuse_status set, each of the four status reports is refused, and each refusal becomes
  // its own event under the service name.
  ASSERT_EQ(events.size(), 4u);  // start pending, running, stop pending, stopped
  for (const auto& e : events) EXPECT_EQ(e, Line("Pontalis", "status refused"));
}

}  // namespace
}  // namespace pontalis
