// The vx7100 program run as a technician runs it, against the simulated clock
// over loopback UDP. The simulator's traffic record shows what reached the
// clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Protocol.h"
#include "RunTool.h"
#include "Simulator.h"
#include "TempDir.h"

namespace {

using vx7100test::RunTool;
using vx7100test::ToolRun;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Local wall time shifted by offset_seconds, with a four-digit year and months counted from 1. The
// std::localtime result is copied at once because it points at shared storage.
vxsim::CivilTime LocalNow(std::time_t offset_seconds = 0) {
  const std::time_t now = std::time(nullptr) + offset_seconds;
  const std::tm t = *std::localtime(&now);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// Formats day first, the form a technician types: {2028, 2, 29, 23, 59, 59} becomes "29/02/2028
// 23:59:59".
std::string DayFirst(const vxsim::CivilTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                t.minute, t.second);
  return text;
}

// Each test gets a fresh temporary directory and its own simulator, already started in the
// constructor. The port is kept as text so it can be appended to the tool's arguments.
class ToolTest : public ::testing::Test {
 protected:
  explicit ToolTest(vxsim::Config config = {}) : sim_(std::move(config)) {
    port_ = std::to_string(sim_.Start());
  }

  // Runs the tool in the test's directory against the simulated clock.
  ToolRun Run(std::vector<std::string> arguments) {
    // The address options go after the test's own arguments. Tests that must run without an
    // address call RunTool directly.
    for (const char* a : {"--ip", "127.0.0.1", "--port"}) arguments.push_back(a);
    arguments.push_back(port_);
    return RunTool(arguments, dir_.path());
  }

  vexor::test::TempDir dir_;
  vxsim::Simulator sim_;
  std::string port_;
};

// All values share one simulator, so an empty record after each run shows the tool checked the
// value before sending any datagram.
TEST_F(ToolTest, SetDateTimeRefusesAnythingButADateAndTimeBeforeSendingAnything) {
  const char* const kRefused[] = {
      "13/02/2026",            // a date alone
      "10:00:00",              // a time alone
      "30/02/2026 10:00:00",   // no 30 February
      "29/02/2025 10:00:00",   // 2025 is no leap year
      "31/04/2026 10:00:00",   // April has 30 days
      "13/13/2026 10:00:00",   // month 13
      "00/01/2026 10:00:00",   // day 0
      "13/02/2026 25:00:00",   // hour 25
      "13/02/2026 24:00:00",   // hour 24
      "13/02/2026 10:60:00",   // minute 60
      "13/02/2026 10:00:60",   // second 60
      "2026-02-30T10:00:00",   // ISO, no 30 February
      "2026-13-01T10:00:00",   // ISO, month 13
      "2026-2-13T10:00:00",    // ISO needs two-digit months
      "13/02/1999 10:00:00",   // before the clock's first year
      "13/02/2026 10:00",      // no seconds
      "13/02/2026 10:00:00 ",  // trailing blank
      "20260213100000",        // the library's own form is not a technician's
      "tomorrow",
      "",
      "NOW",
  };
  for (const char* value : kRefused) {
    SCOPED_TRACE(std::string("value: '") + value + "'");
    const ToolRun run = Run({"set-datetime", value});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(Contains(run.err, "is not a date and time")) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(sim_.Received().empty())
        << sim_.Received().size() << " datagrams reached the clock";
  }
}

// Day-first, ISO with a T, a space instead of the T and single-digit fields are all accepted. Up
// to 3 s is allowed for the simulated clock to move on between the set and the read.
TEST_F(ToolTest, SetDateTimeSetsTheClockToTheValueGiven) {
  struct Case {
    const char* value;
    vxsim::CivilTime expected;
  };
  const Case kCases[] = {
      {"29/02/2028 23:59:59", {2028, 2, 29, 23, 59, 59}},
      {"2026-02-13T08:05:00", {2026, 2, 13, 8, 5, 0}},
      {"2026-12-31 00:00:00", {2026, 12, 31, 0, 0, 0}},
      {"1/3/2026 8:05:07", {2026, 3, 1, 8, 5, 7}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    const ToolRun run = Run({"set-datetime", c.value});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::uint32_t expected = vxsim::EncodeTime(c.expected);
    const std::uint32_t clock = sim_.ClockTime();
    EXPECT_GE(clock, expected);
    EXPECT_LE(clock, expected + 3);
  }
}

TEST_F(ToolTest, SetDateTimeNowTakesThisComputersTime) {
  // First move the clock far away, so a "now" that changed nothing could not pass by luck.
  ASSERT_EQ(Run({"set-datetime", "2030-01-01T00:00:00"}).exit_code, 0);
  const ToolRun run = Run({"set-datetime", "now"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::int64_t pc = vxsim::EncodeTime(LocalNow());
  EXPECT_NEAR(static_cast<double>(sim_.ClockTime()), static_cast<double>(pc), 3.0);
}

TEST_F(ToolTest, DateTimePrintsTheClocksTimeAndItsDriftFromThisComputer) {
  // An hour ahead of this computer.
  ASSERT_EQ(Run({"set-datetime", DayFirst(LocalNow(3600))}).exit_code, 0);
  const ToolRun run = Run({"datetime"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::smatch m;
  // The first line is the clock's time, and the second line is the drift in whole seconds with a
  // plus sign for a clock ahead.
  const std::regex form(
      R"(^(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)\ndrift: \+(\d+) s \(the clock is ahead of this computer\)\n)");
  ASSERT_TRUE(std::regex_search(run.out, m, form)) << run.out;
  EXPECT_NEAR(std::stod(m[2].str()), 3600.0, 3.0);
  EXPECT_EQ(run.err, "");
}

TEST_F(ToolTest, UsageErrorsExitWithTwoAndSendNothing) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case kCases[] = {
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"serial", "--timeout", "0"}, "--timeout"},
      {{"serial", "--timeout", "256"}, "--timeout"},
      {{"serial", "--timeout", "soon"}, "--timeout"},
      {{"export-afd", "7"}, "type"},
      {{"export-afd", "3", "--nsr", "-4"}, "--nsr"},
      {{"set-datetime", "13/02/2026", "10:00:00"}, "one argument, in quotes"},
      {{"set-datetime"}, "when"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.message);
    const ToolRun run = Run(c.arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_TRUE(sim_.Received().empty());
  }
  // Without --ip the tool has no clock to talk to, and that is a usage error too.
  const ToolRun no_address = RunTool({"serial"}, dir_.path());
  EXPECT_EQ(no_address.exit_code, 2);
  EXPECT_TRUE(Contains(no_address.err, "--ip")) << no_address.err;
}

// Faults at session level report result -1, and faults on a later command report -2. Each case
// clears the previous case's fault first.
TEST_F(ToolTest, ClockFailuresExitWithOneAndSayWhatTheClockDid) {
  struct Case {
    const char* name;
    vxsim::FaultRule fault;
    std::vector<std::string> arguments;
    const char* result;
    const char* message;
  };
  const Case kCases[] = {
      {"dead clock",
       {vxsim::FaultAction::kSilent, vxsim::kAnyCommand},
       {"serial", "--timeout", "1"},
       "result -1:",
       "did not answer within 1 s"},
      {"refused session",
       {vxsim::FaultAction::kRefuse, vxsim::CMD_CONECTAR},
       {"serial"},
       "result -1:",
       "refused to open a session"},
      {"unknown or refused command",
       {vxsim::FaultAction::kRefuse, vxsim::CMD_LER_OPCAO},
       {"serial"},
       "result -2:",
       "refused the command 11 (read option)"},
      {"silent during the command",
       {vxsim::FaultAction::kSilent, vxsim::CMD_LER_DATA_HORA},
       {"datetime", "--timeout", "1"},
       "result -2:",
       "stopped answering"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sim_.ClearFaults();
    sim_.AddFault(c.fault);
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run = Run(c.arguments);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Contains(run.err, c.result)) << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    // --timeout bounds each wait: a silence costs one second, not the default ten.
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

class KeyedClockTest : public ToolTest {
 protected:
  // The fixture's simulator starts with key 1234, so every session must authenticate.
  static vxsim::Config Keyed() {
    vxsim::Config config;
    config.communication_key = 1234;
    return config;
  }
  KeyedClockTest() : ToolTest(Keyed()) {}
};

TEST_F(KeyedClockTest, ARefusedKeyIsNamedAsSuch) {
  // A wrong key gets no answer, so --timeout 1 keeps the wait short.
  const ToolRun wrong = Run({"serial", "--key", "999", "--timeout", "1"});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_TRUE(Contains(wrong.err, "result -1:")) << wrong.err;
  EXPECT_TRUE(Contains(wrong.err, "refused the access key")) << wrong.err;

  const ToolRun right = Run({"serial", "--key", "1234"});
  EXPECT_EQ(right.exit_code, 0) << right.err;
  EXPECT_EQ(right.out, "00071000000000001\nresult 1: success\n");
}

TEST_F(ToolTest, TheTimeoutOfTheSettingsFileAppliesAndTheLogsStayWithTheTechnician) {
  // The settings file alone sets a 1 s wait, with no --timeout on the command line.
  vexor::test::WriteFile(dir_.path() / "Vexor7100.ini", "TIMEOUT=1\r\n");
  sim_.AddFault({vxsim::FaultAction::kSilent, vxsim::kAnyCommand});
  const ToolRun run = Run({"serial"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Contains(run.err, "did not answer within 1 s")) << run.err;

  // The command log lands where the library would write it; the transport
  // log the tool reads only when the technician asked for it.
  bool command_log = false, transport_log = false;
  for (const std::string& name : dir_.Files()) {
    // Prefix checks: rfind from position 0 matches only at the start of the name.
    command_log |= name.rfind("LogComunica", 0) == 0;
    transport_log |= name.rfind("VX7100_BaseCom", 0) == 0;
  }
  EXPECT_TRUE(command_log);
  EXPECT_FALSE(transport_log);
  // The technician's settings file is left as it was.
  EXPECT_EQ(vexor::test::ReadFile(dir_.path() / "Vexor7100.ini"), "TIMEOUT=1\r\n");
}

TEST_F(ToolTest, ExportAfdWritesIntoTheCurrentDirectoryAndNamesTheFile) {
  sim_.GeneratePunches(25);
  const ToolRun run = Run({"export-afd", "3"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(^(.*)\n(\d+) records\n)"))) << run.out;
  const std::filesystem::path file = m[1].str();
  EXPECT_EQ(file.parent_path(), dir_.path());
  EXPECT_EQ(m[2].str(), "25");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(run.err, "");  // no progress line when no one watches

  std::filesystem::create_directory(dir_.path() / "out");
  // Starting at NSR 21 out of 25 generated records leaves 25 - 21 + 1 = 5.
  const ToolRun from = Run({"export-afd", "3", "--nsr", "21", "--dir", "out"});
  ASSERT_EQ(from.exit_code, 0) << from.err;
  ASSERT_TRUE(std::regex_search(from.out, m, std::regex(R"(^(.*)\n(\d+) records\n)")));
  EXPECT_EQ(std::filesystem::path(m[1].str()).parent_path(), dir_.path() / "out");
  EXPECT_EQ(m[2].str(), "5");
}

TEST_F(ToolTest, ExportAfdShowsTheRecordsSoFarOnATerminal) {
  sim_.GeneratePunches(20000);
  // The delay stretches the export so the tool has time to print progress lines.
  sim_.SetReplyDelay(std::chrono::milliseconds(150));
  bool available = false;
  // Run is bypassed here, so the address options are given explicitly.
  const ToolRun run = vx7100test::RunToolOnTerminal(
      {"export-afd", "3", "--ip", "127.0.0.1", "--port", port_}, dir_.path(), &available);
  if (!available) GTEST_SKIP() << "no pseudo-terminal runner here";
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // Progress lines begin with a carriage return and show a count of at least 1.
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\r[1-9]\d* records so far)"))) << run.out;
  EXPECT_TRUE(Contains(run.out, "20000 records")) << run.out;
}

TEST_F(ToolTest, VersionNamesTheToolAndTheLibrary) {
  // --version needs no clock address and still exits 0.
  const ToolRun run = RunTool({"--version"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(vx7100 \d+\.\d+\.\d+\n)"))) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(Vexor7100 library \d+\.\d+\.\d+)")))
      << run.out;
}

}  // namespace
