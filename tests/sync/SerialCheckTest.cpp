// An address that answers as another clock: nothing of it is stored under
// the row's serial number, for every family of clocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "AfdLayout.h"
#include "IdClassSimulator.h"
#include "Simulator.h"
#include "SyncRig.h"
#include "sync/AfdLine.h"

namespace pontalis::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A Portaria 671 AFD: header with the serial number in 190-206, one punch,
// trailer.
// `razao_social` stands for 150 characters.
std::string Afd671(const std::string& serial,
                   const std::string& razao_social = std::string(150, 'E')) {
  // Fields of 9, 1, 1, 14 and 14 characters put the 150-character company name at offsets 39 to
  // 188, so the 17-character serial starts at offset 189, the 190th character; a `razao_social` of
  // another length moves the serial with it.
  const std::string header = std::string("000000000") + "1" + "1" + "11222333000181" +
                             std::string(14, '0') + razao_social + serial + "2024-06-20" +
                             "2024-06-20" + "2024-06-20T08:00:00-0300" + "003" + "1" +
                             "11222333000181" + std::string(30, 'M') + "ABCD";
  // The punch line's first nine digits are the NSR the tests later expect stored, 000000007.
  return header + "\r\n" +
         "0000000073"
         "2024-06-20T08:01:00-0300"
         "012345678909"
         "1A2B\r\n"
         "999999999000000000000000001000000000000000000000000000000009\r\n";
}

class SerialCheck : public testing::Test {
 protected:
  void SetUp() override { AddModels(rig); }

  // The one "Erro" line about the clock at `ip`.
  void ExpectMismatchLogged(const std::string& ip, const std::string& row_serial,
                            const std::string& reported) {
    // The prefix picks out every line about this row at this address, so requiring exactly one
    // means the mismatch is logged once and nothing else is logged about the clock.
    const auto lines = rig.LinesStartingWith("IP:" + ip + " Número de Série: " + row_serial);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Erro|IP:" + ip + " Número de Série: " + row_serial +
                            " O relógio neste endereço informa o número de série " + reported +
                            ": nenhuma marcação importada");
  }

  // Looks a clock up by its row's serial, not the one it reported; throwing makes a missing
  // outcome fail the test instead of yielding a dangling reference.
  static const ClockOutcome& Clock(const CollectionOutcome& outcome, const std::string& serie) {
    for (const ClockOutcome& clock : outcome.clocks) {
      if (clock.numero_serie == serie) return clock;
    }
    throw std::runtime_error("no outcome for " + serie);
  }

  SyncRig rig;
};

// Two VX7100 simulators on loopback differ only by port: the impostor reports ...09 for the row
// ...01, while the second row is written without leading zeros and must still match the ...01 its
// simulator reports.
TEST_F(SerialCheck, Vx7100ThatReportsAnotherSerialIsNotCollected) {
  vxsim::Config config;
  config.serial_number = "00071000000000009";
  vxsim::Simulator impostor(config);
  vxsim::Simulator right;  // reports 00071000000000001
  const std::string port = std::to_string(impostor.Start());
  AddClock(rig, 1, "00071000000000001", "127.0.0.1", port);
  AddClock(rig, 1, "71000000000001", "127.0.0.1", std::to_string(right.Start()));
  impostor.AddPunch("12034567899", vxsim::EncodeTime({2024, 6, 20, 8, 5, 0}));
  right.AddPunch("12034567899", vxsim::EncodeTime({2024, 6, 20, 8, 6, 0}));

  // One synchronization visits both rows: the impostor's punch is dropped and the other clock's is
  // stored as NSR 000000001.
  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();

  EXPECT_THAT(rig.NsrsOf("00071000000000001"), IsEmpty());
  // Leading zeros do not count.
  EXPECT_THAT(rig.NsrsOf("71000000000001"), ElementsAre("000000001"));
  ExpectMismatchLogged("127.0.0.1", "00071000000000001", "00071000000000009");
  const ClockOutcome& clock = Clock(outcome, "00071000000000001");
  EXPECT_FALSE(clock.collected);
  EXPECT_EQ(clock.failure, ClockFailure::kSerialMismatch);
  // The reported serial is kept as the clock gave it, leading zeros included, for the mismatching
  // row and the matching one alike.
  EXPECT_EQ(clock.reported_serial, "00071000000000009");
  EXPECT_EQ(Clock(outcome, "71000000000001").reported_serial, "00071000000000001");
}

TEST_F(SerialCheck, IdClassWhoseAfdHeaderNamesAnotherClockIsNotImported) {
  idsim::IdClassSimulator::Options options;
  options.serial = "00014003750000777";
  idsim::IdClassSimulator impostor(options);
  AddClock(rig, 3, "00014003750000001", impostor.Address(), "443");
  impostor.AddPunch(idsim::DateTime{2024, 6, 20, 7, 58}, 12034567899);

  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();

  // The other serial comes in the AFD header, so the whole table must stay empty, not only this
  // serial's rows.
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);
  ExpectMismatchLogged(impostor.Address(), "00014003750000001", "00014003750000777");
  const ClockOutcome& clock = Clock(outcome, "00014003750000001");
  EXPECT_EQ(clock.failure, ClockFailure::kSerialMismatch);
  EXPECT_EQ(clock.reported_serial, "00014003750000777");
  EXPECT_EQ(clock.imported, 0);
}

TEST_F(SerialCheck, Portaria671HeaderCarriesTheSerialFurtherRight) {
  idsim::IdClassSimulator clock;
  AddClock(rig, 4, "00000000000000671", clock.Address(), "443");
  // The same simulator is scripted twice: the first AFD names clock ...999 and is rejected, the
  // second names the row's own clock and is imported, so a rejection on one run does not block the
  // next.
  clock.Script("get_afd.fcgi", idsim::Reply{200, "text/plain", Afd671("00000000000000999")});
  rig.dm.SincronizarRegistroPto();
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);
  ExpectMismatchLogged(clock.Address(), "00000000000000671", "00000000000000999");

  clock.Script("get_afd.fcgi", idsim::Reply{200, "text/plain", Afd671("00000000000000671")});
  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();
  EXPECT_THAT(rig.NsrsOf("00000000000000671"), ElementsAre("000000007"));
  EXPECT_TRUE(Clock(outcome, "00000000000000671").collected);
}

// A company name with accents, in the ANSI code page or in UTF-8, does not
// hide the header: its serial number is still compared, and a header that
// names the row's clock still lets the punches in.
TEST_F(SerialCheck, AccentedCompanyNameInTheHeaderIsStillChecked) {
  idsim::AfdRecord punch;
  punch.nsr = 1;
  punch.when = {2024, 6, 20, 8, 1};
  punch.pis = 12034567899;
  const auto afd1510 = [&](const std::string& serial) {
    idsim::Employer employer;
    employer.serial = serial;
    employer.razao_social = "IND\xDASTRIA E COM\xC9RCIO LTDA";  // ANSI
    return idsim::BuildAfd({punch}, 0, employer, {2024, 6, 21, 9, 0}, false, "-0300");
  };
  // The two escaped pairs make this name 22 bytes for 20 UTF-8 characters, so with the 130 spaces
  // it fills the 150-character field in 152 bytes, and the serial still has to be found after it.
  const std::string utf8_name = "IND\xC3\x9ASTRIA E COM\xC3\x89RCIO" + std::string(130, ' ');
  struct Case {
    const char* what;
    int id_modelo;
    std::string serial;
    std::string other_clock;
    std::string own;
    const char* nsr;
  };
  const Case cases[] = {
      {"Portaria 1510, ANSI", 3, "00014003750000001", afd1510("00014003750000777"),
       afd1510("00014003750000001"), "000000001"},
      {"Portaria 671, UTF-8", 4, "00000000000000671", Afd671("00000000000000999", utf8_name),
       Afd671("00000000000000671", utf8_name), "000000007"},
  };
  // Each case first serves the other clock's AFD and expects nothing stored, then the row's own
  // AFD and expects its one NSR.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    idsim::IdClassSimulator clock;
    AddClock(rig, c.id_modelo, c.serial, clock.Address(), "443");
    clock.Script("get_afd.fcgi", idsim::Reply{200, "text/plain", c.other_clock});
    rig.dm.SincronizarRegistroPto();
    EXPECT_THAT(rig.NsrsOf(c.serial), IsEmpty());

    clock.Script("get_afd.fcgi", idsim::Reply{200, "text/plain", c.own});
    rig.dm.SincronizarRegistroPto();
    EXPECT_THAT(rig.NsrsOf(c.serial), ElementsAre(c.nsr));
    // The simulator is destroyed at the end of each pass, so its rows go too and the next pass
    // does not visit an address where nothing answers; REP_MOVIMENTACAO is kept because NsrsOf
    // filters by serial and the serials differ.
    rig.Sql("DELETE FROM REP_REDE");
    rig.Sql("DELETE FROM REP_EQUIPAMENTO");
  }
}

TEST_F(SerialCheck, Vx7100InThatReportsAnotherSerialIsNotCollected) {
  AddClock(rig, 2, "IN-0001", "10.0.0.7", "4370");
  rig.sdk->punches = {{"7", "012034567899", 2024, 5, 22, 9, 15, 30}};
  rig.sdk->serial_number = "IN-0002";

  CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();

  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);
  ExpectMismatchLogged("10.0.0.7", "IN-0001", "IN-0002");
  EXPECT_EQ(Clock(outcome, "IN-0001").failure, ClockFailure::kSerialMismatch);

  // "0001" and "IN-0001" reduce to the same digits without leading zeros, so this run stores the
  // punch numbered 7.
  rig.sdk->serial_number = "0001";
  outcome = rig.dm.SincronizarRegistroPto();
  EXPECT_THAT(rig.NsrsOf("IN-0001"), ElementsAre("000000007"));
  EXPECT_TRUE(Clock(outcome, "IN-0001").collected);
}

// Only digits count and leading zeros drop, so "REP-0042" matches "42"; a serial with no digits
// matches an empty one, while "1" does not match "".
TEST(SameSerialNumber, ComparesDigitsWithoutLeadingZeros) {
  EXPECT_TRUE(SameSerialNumber("00014003750000001", "14003750000001"));
  EXPECT_TRUE(SameSerialNumber("REP-0042", "42"));
  EXPECT_TRUE(SameSerialNumber("", "ABC"));
  EXPECT_FALSE(SameSerialNumber("00014003750000001", "00014003750000010"));
  EXPECT_FALSE(SameSerialNumber("1", ""));
}

}  // namespace
}  // namespace pontalis::test
