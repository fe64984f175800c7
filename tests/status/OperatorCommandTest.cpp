// --import-afd and --sync-time of the real program: run on their own under
// the instance lock, and handed to a running service.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>

#include "ServiceRig.h"
#include "Vexor7100.h"

namespace status_test {
namespace {

// The serial shared by the simulator, the clock row and every --serial argument;
// RefusedFileSerialOrLine shows that an import naming another serial ("999") is refused with exit
// status 1.
constexpr const char* kSerial = "00071000000000001";

// Three punches in each form an AFD carried by hand may have, NSRs first..+2.
std::string DeviceLibraryLines(int first) {
  std::string text;
  for (int n = first; n < first + 3; ++n) {
    char line[64];
    // Only n changes between the three lines: for first = 1 the first line is
    // "000000001|3|20062021|0801|012345678901\r\n". The n % 5 keeps the varying date digit to one
    // character.
    std::snprintf(line, sizeof line, "%09d|3|2006202%d|08%02d|012345678901\r\n", n, n % 5, n);
    text += line;
  }
  return text;
}

std::string Portaria1510Lines(int first) {
  std::string text;
  for (int n = first; n < first + 3; ++n) {
    char line[64];
    // A fixed-width line with no separators, with n zero-padded at the start and again as two
    // digits before the trailing digits: for n = 4 it is "0000000043210620240904012345678901\r\n".
    std::snprintf(line, sizeof line, "%09d32106202409%02d012345678901\r\n", n, n);
    text += line;
  }
  return text;
}

std::string Portaria671Lines(int first) {
  std::string text;
  for (int n = first; n < first + 3; ++n) {
    char line[96];
    // For n = 7 this gives "0000000073" then "2024-06-22T10:07:00-0300", then "012345678901", then
    // "1A2B" and CRLF. That is about 60 characters, well within the 96-byte buffer.
    std::snprintf(line, sizeof line,
                  "%09d32024-06-22T10:%02d:00-0300012345678901"
                  "1A2B\r\n",
                  n, n);
    text += line;
  }
  return text;
}

// Each test gets a fresh ServiceRig with one VX7100 simulator, registered as a model-1 clock that
// points at the simulator's own port.
class OperatorCommands : public testing::Test {
 protected:
  void SetUp() override {
    // AddSimulator starts the simulator before it returns, so Port() already holds the real
    // listening port when the clock row is written on the next line.
    clock_ = &rig_.AddSimulator(kSerial);
    rig_.AddClock(1, kSerial, "127.0.0.1", clock_->Port());
  }

  // Binary mode keeps the \r\n line ends byte for byte. The returned full path is what
  // --import-afd is given.
  std::string WriteAfd(const std::string& name, const std::string& text) {
    std::ofstream(rig_.dir.File(name), std::ios::binary) << text;
    return rig_.dir.File(name);
  }

  // The clock's time as the device library reads it, minus the computer's.
  long long Drift() {
    char text[512] = {};
    const std::string port = std::to_string(clock_->Port());
    // The same device-library call the program uses, sent over loopback. A return other than 1, or
    // text that does not parse, yields 1 << 30. That value is so large that every drift assertion
    // in these tests fails instead of passing by accident.
    if (VX7100_RecuperarDataHoraEquipamento("127.0.0.1", "0", port.c_str(), text) != 1)
      return 1 << 30;
    std::tm tm{};
    // The text is parsed in the order hour:minute:second day/month/year; a result other than six
    // fields counts as a failed read.
    if (std::sscanf(text, "%d:%d:%d %d/%d/%d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &tm.tm_mday,
                    &tm.tm_mon, &tm.tm_year) != 6) {
      return 1 << 30;
    }
    // mktime counts months from 0 and years from 1900. tm_isdst = -1 lets mktime decide daylight
    // saving, so the local clock time compares with time(nullptr) without an hour's skew.
    tm.tm_mon -= 1;
    tm.tm_year -= 1900;
    tm.tm_isdst = -1;
    return static_cast<long long>(std::difftime(std::mktime(&tm), std::time(nullptr)));
  }

  // ASSERT_EQ in a void helper returns only from the helper, so a failed set is reported but the
  // calling test goes on.
  void SetClockTime(const char* digits) {
    const std::string port = std::to_string(clock_->Port());
    ASSERT_EQ(VX7100_ConfigurarDataHoraEquipamento("127.0.0.1", "0", port.c_str(), digits), 1);
  }

  // rig_ owns the simulators, so clock_ points into rig_.simulators and is valid for as long as
  // the fixture lives.
  ServiceRig rig_;
  vxsim::Simulator* clock_ = nullptr;
};

// Each layout is imported twice into the one shared database. The first run must add three rows
// and the second must add none, reporting all three as already stored. The start numbers 1, 4 and
// 7 give the nine lines distinct NSRs.
TEST_F(OperatorCommands, ImportEachLayoutTwiceTheSecondImportsNothing) {
  struct Case {
    const char* layout;
    std::string text;
  } cases[] = {
      {"device library", DeviceLibraryLines(1)},
      {"Portaria 1510", Portaria1510Lines(4)},
      {"Portaria 671", Portaria671Lines(7)},
  };
  // This is a running total across all cases, because the rows from earlier layouts stay in
  // REP_MOVIMENTACAO.
  long long stored = 0;
  for (const Case& c : cases) {
    const std::string file = WriteAfd(std::string(c.layout) + ".txt", c.text);
    std::string out;
    EXPECT_EQ(rig_.Command({"--import-afd", file, "--serial", kSerial}, &out), 0)
        << c.layout << out;
    // Matching whole "key: value\n" lines means "imported: 30\n" would not satisfy "imported:
    // 3\n".
    EXPECT_NE(out.find("imported: 3\n"), std::string::npos) << c.layout << out;
    stored += 3;
    EXPECT_EQ(rig_.Count("REP_MOVIMENTACAO"), stored) << c.layout;

    EXPECT_EQ(rig_.Command({"--import-afd", file, "--serial", kSerial}, &out), 0) << c.layout;
    EXPECT_NE(out.find("imported: 0\n"), std::string::npos) << c.layout << out;
    EXPECT_NE(out.find("already_stored: 3\n"), std::string::npos) << c.layout << out;
    EXPECT_EQ(rig_.Count("REP_MOVIMENTACAO"), stored) << c.layout;
  }
}

TEST_F(OperatorCommands, RefusedFileSerialOrLine) {
  std::string out;
  EXPECT_EQ(rig_.Command({"--import-afd", rig_.dir.File("none.txt"), "--serial", kSerial}, &out),
            1);
  const std::string file = WriteAfd("a.txt", DeviceLibraryLines(1));
  EXPECT_EQ(rig_.Command({"--import-afd", file, "--serial", "999"}, &out), 1);
  EXPECT_NE(out.find("999"), std::string::npos) << out;
  // A fourth line is appended to three good ones. The run still imports the three, reports the
  // fourth as rejected and exits with 1.
  const std::string bad =
      WriteAfd("bad.txt", DeviceLibraryLines(1) + "000000004|3|99999999|0801|012345678901\r\n");
  EXPECT_EQ(rig_.Command({"--import-afd", bad, "--serial", kSerial}, &out), 1);
  EXPECT_NE(out.find("rejected: 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("imported: 3\n"), std::string::npos) << out;
}

// With the service holding the instance, the command hands the import to it instead of running on
// its own.
TEST_F(OperatorCommands, ImportHandedToTheRunningService) {
  rig_.StartService({"--interval", "3600"});
  ASSERT_TRUE(rig_.WaitForEndpoint());
  const std::string file = WriteAfd("hand.txt", Portaria1510Lines(20));
  std::string out;
  EXPECT_EQ(rig_.Command({"--import-afd", file, "--serial", kSerial}, &out), 0) << out;
  // rfind(text, 0) == 0 is a prefix test: the output must begin with the handed-over banner.
  EXPECT_EQ(out.rfind("serviço em execução\n", 0), 0u) << out;
  EXPECT_NE(out.find("imported: 3\n"), std::string::npos) << out;
  EXPECT_EQ(rig_.Command({"--import-afd", file, "--serial", kSerial}, &out), 0) << out;
  EXPECT_NE(out.find("already_stored: 3\n"), std::string::npos) << out;
  // Still 3: the second, handed-over import added nothing.
  EXPECT_EQ(rig_.Count("REP_MOVIMENTACAO"), 3);
}

TEST_F(OperatorCommands, SyncTimeSetsTheSimulatedClock) {
  SetClockTime("20200102030405");
  // This precondition makes sure the later drift check cannot pass unless --sync-time really set
  // the clock.
  ASSERT_LT(Drift(), -3600);
  // Model 3 is inserted by ServiceRig as 'IDCLASS'. No simulator listens on port 1, and this row
  // matters only to the run that names no serial.
  rig_.AddClock(3, "00014003750000001", "127.0.0.1", 1);  // an iDClass row
  std::string out;
  EXPECT_EQ(rig_.Command({"--sync-time", kSerial}, &out), 0) << out;
  // Two seconds allow for the time between the set and the read, and for whole-second rounding.
  EXPECT_LE(std::llabs(Drift()), 2);
  EXPECT_TRUE(WaitForLine(rig_.dir, std::string("Info : Relógio ") + kSerial +
                                        " (127.0.0.1) acertado para a hora do servidor"));

  // Every clock: the iDClass one cannot be set.
  EXPECT_EQ(rig_.Command({"--sync-time"}, &out), 1) << out;
  // Without a serial every clock is visited, and the iDClass row makes the whole command exit 1
  // with "não suportado" in its output.
  EXPECT_NE(out.find("não suportado"), std::string::npos) << out;
  // A serial with no clock row also exits 1.
  EXPECT_EQ(rig_.Command({"--sync-time", "123"}, &out), 1) << out;
}

TEST_F(OperatorCommands, DriftReadAfterTheFirstCycleAndSetPastTheLimit) {
  SetClockTime("20200102030405");
  // extra_env is read by Env() when the service is launched, so it must be set before
  // StartService.
  rig_.extra_env = {"PONTALIS_SYNC_TIME_DRIFT_S=60"};
  rig_.StartService({"--interval", "3600"});
  ASSERT_TRUE(rig_.WaitForEndpoint());
  // 202 means a cycle started now, instead of after the 3600-second interval.
  ASSERT_EQ(rig_.Http("POST", "/api/collect", "{}").status, 202);
  ASSERT_TRUE(rig_.WaitForCycles(1));
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& line : LogLines(rig_.dir)) {
      // The prefix runs up to the minus sign of the difference, so only a set made while the clock
      // was behind matches.
      if (Body(line).rfind(std::string("Info : Relógio ") + kSerial +
                               " (127.0.0.1) acertado para a hora do servidor (diferença de -",
                           0) == 0) {
        return true;
      }
    }
    return false;
  }));
  EXPECT_LE(std::llabs(Drift()), 2);
  const Json status = rig_.Status();
  const Json* clock = ClockBySerial(status, kSerial);
  ASSERT_TRUE(clock);
  // drift_seconds must be a number read after the set, so it must also be within two seconds.
  ASSERT_TRUE((*clock)["drift_seconds"].is_number());
  EXPECT_LE(std::llabs((*clock)["drift_seconds"].get<long long>()), 2);
}

TEST_F(OperatorCommands, SyncTimeHandedToTheRunningService) {
  SetClockTime("20200102030405");
  rig_.StartService({"--interval", "3600"});
  ASSERT_TRUE(rig_.WaitForEndpoint());
  std::string out;
  // The service has run no cycle yet: it connects for the clock list.
  EXPECT_EQ(rig_.Command({"--sync-time", kSerial}, &out), 0) << out;
  // The banner shows the command was handed to the service, which answered even before its first
  // cycle.
  EXPECT_EQ(out.rfind("serviço em execução\n", 0), 0u) << out;
  EXPECT_LE(std::llabs(Drift()), 2);
}

// A command handed to the service may wait minutes for a running cycle:
// Ctrl-C and SIGTERM end it at once, as they end a --once run.
TEST(OperatorCommandSignals, CommandWaitingForTheServiceEndsOnCtrlCAndSigterm) {
  ServiceRig rig;
  vxsim::Simulator& clock = rig.AddSimulator(kSerial);
  rig.AddClock(1, kSerial, "127.0.0.1", clock.Port());
  // --test-cycle-delay keeps the triggered cycle running, so the command below is still waiting
  // for it when it is signalled.
  rig.StartService({"--interval", "3600", "--test-cycle-delay", "8000"});
  ASSERT_TRUE(rig.WaitForEndpoint());
  ASSERT_EQ(rig.Http("POST", "/api/collect", "{}").status, 202);
  std::ofstream(rig.dir.File("a.txt"), std::ios::binary) << DeviceLibraryLines(1);

  // The expected statuses are 128 plus the signal number (SIGINT 2, SIGTERM 15), the usual shell
  // convention.
  for (const auto& [sig, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    auto command =
        rig.Run({"--import-afd", rig.dir.File("a.txt"), "--serial", kSerial}, "signalled.out");
    // One second is taken as enough for the command to reach the service and begin waiting.
    std::this_thread::sleep_for(1s);  // now waiting for the cycle to end
    command->Signal(sig);
    EXPECT_EQ(command->Wait(5s), status) << "signal " << sig;
  }
  // No cycle had completed, so both commands ended on the signal and not because the cycle
  // finished.
  EXPECT_EQ(rig.CompletedCycles(), 0u) << "the cycle was still running";
}

}  // namespace
}  // namespace status_test
