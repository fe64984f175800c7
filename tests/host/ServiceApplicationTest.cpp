/*
 * Checks that a service run's exit status follows the manager's connection. A plain
 * FakeServiceManager ends the run with kExitOk and records no events. A manager whose Dispatch
 * throws gives kExitFailed, writes the exception text to stderr after "Pontalis: ", and records
 * exactly one manager event carrying that text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "FakeServiceManager.h"
#include "base/EmptyCycleSteps.h"
#include "host/ServiceApplication.h"
#include "host/TPontalis.h"

namespace pontalis {
namespace {

// A manager whose connection fails the way Windows refuses a service program
// started from a console.
class RefusingManager : public FakeServiceManager {
 public:
  void Dispatch(ServiceProcess&) override {
    throw std::runtime_error("Cannot connect to the Service Control Manager");
  }
};

// The same manager goes both to TPontalis and to RunServiceApplication, and the command line is
// empty, so the run is the service run.
template <typename Manager>
int RunService(Manager& manager, RecordingLog& log) {
  EmptyCycleSteps steps;
  TPontalis pontalis{log, steps, manager, "Pontalis.exe"};
  const ServiceDefinition service{};
  return RunServiceApplication(ParseCommandLine({}), pontalis, manager, service, "Pontalis.log");
}

TEST(ServiceApplication, ServiceRunExitStatusFollowsTheManagerConnection) {
  {
    RecordingLog log;
    FakeServiceManager manager;
    EXPECT_EQ(RunService(manager, log), kExitOk) << "the manager ended the service normally";
    EXPECT_TRUE(manager.Events().empty());
  }
  {
    RecordingLog log;
    RefusingManager manager;
    // Stderr is captured only around the run, so err holds just what the run wrote.
    testing::internal::CaptureStderr();
    const int status = RunService(manager, log);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, kExitFailed) << "a service that never ran is no success";
    EXPECT_NE(err.find("Pontalis: Cannot connect to the Service Control Manager"),
              std::string::npos)
        << err;
    ASSERT_EQ(manager.Events().size(), 1u);
    EXPECT_EQ(manager.Events()[0].second, "Cannot connect to the Service Control Manager");
  }
}

}  // namespace
}  // namespace pontalis
