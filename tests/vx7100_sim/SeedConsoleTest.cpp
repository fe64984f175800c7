// Generated content, the punch file and the console commands of the shell
// tool.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "Console.h"
#include "RawClient.h"
#include "Seed.h"
#include "Simulator.h"

namespace vxsim_test {
namespace {

// Assumes c is an ASCII digit. Any other character gives a value outside 0–9.
int Digit(char c) { return c - '0'; }

// The first ten digits are weighted 3,2,9,8,7,6,5,4,3,2 and summed. The check digit is 0 when sum
// % 11 < 2, otherwise 11 minus the remainder. Example: ten 1s sum to 49, 49 % 11 = 5, so the check
// digit is 6. The input must have at least 11 characters, which the test asserts first.
bool PisValid(const std::string& pis) {
  const int weights[] = {3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  int sum = 0;
  for (int i = 0; i < 10; ++i) sum += Digit(pis[static_cast<size_t>(i)]) * weights[i];
  const int r = sum % 11;
  return Digit(pis.back()) == (r < 2 ? 0 : 11 - r);
}

// The first check digit weights the first 9 digits from 10 down to 2. The second weights the first
// 10 digits, including the first check digit, from 11 down to 2. Both use the same rule: 0 if the
// remainder is below 2, otherwise 11 minus the remainder.
bool CpfValid(const std::string& cpf) {
  auto digit = [&](int n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += Digit(cpf[static_cast<size_t>(i)]) * (n + 1 - i);
    const int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
  };
  return Digit(cpf[9]) == digit(9) && Digit(cpf[10]) == digit(10);
}

TEST(SimulatorSeed, GeneratedPisAndCpfAreDistinctAndPassTheirCheckDigits) {
  std::set<std::string> seen;
  // The seeds cover one-digit, two-digit and large values, so generation is checked across the
  // range of inputs.
  for (uint64_t i : {0ull, 1ull, 2ull, 9ull, 10ull, 123456ull, 999999999ull}) {
    const auto u = vxsim::GenerateUser(i);
    SCOPED_TRACE(u.pis + " " + u.cpf);
    ASSERT_EQ(u.pis.size(), 11u);
    ASSERT_EQ(u.cpf.size(), 11u);
    EXPECT_TRUE(PisValid(u.pis));
    EXPECT_TRUE(CpfValid(u.cpf));
    // Only the PIS values are checked for being distinct.
    EXPECT_TRUE(seen.insert(u.pis).second);
  }
}

TEST(SimulatorSeed, PunchFileLinesAreParsedOrNamed) {
  struct Case {
    const char* line;
    bool ok;
    vxsim::CivilTime time;
    const char* pis;
  };
  // Accepted forms: ISO date, day/month/year with seconds, and surrounding whitespace or tabs. A
  // PIS may have up to 12 digits. Rejected forms: a missing PIS, 13 digits, a non-digit, month 13,
  // hour 24, slashes with the year first, second 61 and a trailing word.
  const Case cases[] = {
      {"2021-03-03 08:05 123456789012", true, {2021, 3, 3, 8, 5, 0}, "123456789012"},
      {"03/03/2021 08:05:30 12345678901", true, {2021, 3, 3, 8, 5, 30}, "12345678901"},
      {"  2021-03-03\t08:05 1  ", true, {2021, 3, 3, 8, 5, 0}, "1"},
      {"2021-03-03 08:05", false, {}, ""},
      {"2021-03-03 08:05 1234567890123", false, {}, ""},
      {"2021-03-03 08:05 1234A", false, {}, ""},
      {"2021-13-03 08:05 1", false, {}, ""},
      {"2021-03-03 24:00 1", false, {}, ""},
      {"2021/03/03 08:05 1", false, {}, ""},
      {"2021-03-03 08:05:61 1", false, {}, ""},
      {"2021-03-03 08:05 1 extra", false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    vxsim::PunchLine p;
    std::string error;
    ASSERT_EQ(vxsim::ParsePunchLine(c.line, p, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    // The times are compared by their encoded values, so a case passes when both encode the same.
    EXPECT_EQ(vxsim::EncodeTime(p.time), vxsim::EncodeTime(c.time));
    EXPECT_EQ(p.pis, c.pis);
  }

  // Comment lines, blank lines and CRLF endings are accepted, leaving two punches.
  std::istringstream good("# punches\n\n2021-03-03 08:05 1\r\n2021-03-03 12:00 2\n");
  const auto punches = vxsim::ReadPunchFile(good);
  ASSERT_EQ(punches.size(), 2u);
  EXPECT_EQ(punches[1].pis, "2");
  std::istringstream bad("2021-03-03 08:05 1\nrubbish\n");
  try {
    vxsim::ReadPunchFile(bad);
    FAIL() << "no error for a bad line";
  } catch (const std::runtime_error& e) {
    // rfind with position 0 tests for a prefix: the error must start by naming the failing line.
    EXPECT_EQ(std::string(e.what()).rfind("line 2:", 0), 0u) << e.what();
  }
}

TEST(SimulatorConsole, CommandsPunchAddUsersAndSetFaults) {
  vxsim::Simulator sim;
  RawClient client(sim.Start());
  bool quit = false;
  auto run = [&](const std::string& line) { return vxsim::RunConsoleCommand(sim, line, quit); };

  // Each accepted punch gets the next NSR, starting from 1.
  EXPECT_EQ(run("punch 12345678901"), "punch NSR 1 PIS 12345678901");
  EXPECT_EQ(run("punch 12345678901 2021-03-03 08:05"), "punch NSR 2 PIS 12345678901");
  EXPECT_EQ(run("punch 12A"), "bad PIS 12A");
  EXPECT_EQ(run("user 12011122233 MARIA DA SILVA"), "user 1 PIS 12011122233");
  EXPECT_EQ(run("users 2"), "done");
  EXPECT_EQ(run("punches 3"), "done");
  // 2 single punches plus 3 generated punches make 5. The rejected "punch 12A" adds nothing.
  EXPECT_EQ(sim.PunchCount(), 5u);
  sim.Inspect([](const vxsim::ClockState& s) {
    ASSERT_EQ(s.Users().size(), 3u);
    EXPECT_EQ(vxsim::GetText(&s.Users().at(1).user[vxsim::kUserName], 53), "MARIA DA SILVA");
    // The second punch carries its given time.
    const auto record = s.Afd(vxsim::kTablePunches)->Record(1);
    EXPECT_EQ(vxsim::GetU32(&record[0]), vxsim::EncodeTime({2021, 3, 3, 8, 5, 0}));
  });
  EXPECT_NE(run("status").find("5 punches, last NSR 5, 3 users"), std::string::npos);

  // 1001 is the disconnect command code, so the console takes commands by number.
  EXPECT_EQ(run("fault silent 1001"), "fault added");
  ASSERT_TRUE(client.Open());
  EXPECT_FALSE(client.Exchange(vxsim::CMD_DESCONECTAR, {}, 150));
  EXPECT_EQ(run("fault clear"), "faults cleared");
  EXPECT_TRUE(client.Close());
  // Occurrence 1 with "any" refuses only the next request, so the first Connect fails and the
  // second succeeds.
  EXPECT_EQ(run("fault refuse any 1"), "fault added");
  EXPECT_EQ(client.Connect(), vxsim::RESP_ERRO);
  EXPECT_EQ(client.Connect(), vxsim::RESP_OK);
  EXPECT_NE(run("fault bogus").find("usage"), std::string::npos);
  EXPECT_NE(run("frobnicate").find("unknown command"), std::string::npos);
  EXPECT_FALSE(quit);
  run("quit");
  EXPECT_TRUE(quit);
}

}  // namespace
}  // namespace vxsim_test
