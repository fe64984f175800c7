// The import of an AFD file carried from a clock: each line's form decides
// how it is read, whatever the clock's model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "AfdLayout.h"
#include "SyncRig.h"

namespace pontalis::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Each test gets a fresh rig with the models and one clock row for serial 00014003750000001, which
// every import here targets unless a test names another serial.
class ManualImport : public testing::Test {
 protected:
  void SetUp() override {
    AddModels(rig);
    AddClock(rig, 1, "00014003750000001", "127.0.0.1", "4370");  // a VX7100 row
  }

  // Each call overwrites the same carried.txt. Binary mode keeps "\r\n" endings and
  // byte-order-mark bytes exactly as given.
  std::string Write(const std::string& text) {
    const std::string path = rig.dir.File("carried.txt");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Builds a Portaria 1510 or 671 AFD holding two punches by one employee, NSR 1 at 08:01 and NSR
  // 2 at 12:00, with a header naming `serial`. The default serial is the fixture's clock. The
  // import reads four lines from it and stores two.
  static std::string Afd(bool portaria671, const std::string& serial = "00014003750000001") {
    std::vector<idsim::AfdRecord> records;
    idsim::AfdRecord punch;
    punch.nsr = 1;
    punch.when = {2024, 6, 20, 8, 1};
    punch.pis = 12034567899;
    punch.cpf = 12345678909;
    records.push_back(punch);
    punch.nsr = 2;
    punch.when = {2024, 6, 20, 12, 0};
    records.push_back(punch);
    idsim::Employer employer;
    employer.serial = serial;
    return idsim::BuildAfd(records, 0, employer, {2024, 6, 21, 9, 0}, portaria671, "-0300");
  }

  // A clock's own AFD (header, records, trailer) holding these records: a
  // type letter and an NSR each, punches by one employee a minute apart.
  static std::string OwnAfd(const std::vector<std::pair<char, int>>& records) {
    // The minute wraps with the NSR, so NSR 61 would fall at 08:01. The recorded and adjusted
    // times are always equal.
    std::vector<idsim::AfdRecord> built;
    for (const auto& [type, nsr] : records) {
      idsim::AfdRecord record;
      record.type = type;
      record.nsr = static_cast<std::uint64_t>(nsr);
      record.when = {2024, 6, 20, 8, nsr % 60};
      record.adjusted = {2024, 6, 20, 8, nsr % 60};
      record.pis = 12034567899;
      record.name = "MARIA";
      built.push_back(record);
    }
    idsim::Employer employer;
    return idsim::BuildAfd(built, 0, employer, {2024, 6, 21, 9, 0}, false, "-0300");
  }

  // Headerless device-library lines. NSR 7 gives "000000007|3|20062024|0807|12034567899 \r\n", 40
  // characters, well inside the 64-byte buffer. With no header, such a file names no clock.
  static std::string DeviceLines(const std::vector<int>& nsrs) {
    std::string text;
    for (const int nsr : nsrs) {
      char line[64];
      std::snprintf(line, sizeof line, "%09d|3|20062024|08%02d|12034567899 \r\n", nsr, nsr % 60);
      text += line;
    }
    return text;
  }

  SyncRig rig;
};

// A punch whose NSR is already stored for the serial is counted in already_stored and not inserted
// again, so repeating the import changes nothing.
TEST_F(ManualImport, EachLayoutIsReadByItsFormAndASecondRunImportsNothing) {
  struct Case {
    const char* what;
    std::string text;
    long long lines;
  };
  const Case cases[] = {
      {"Portaria 1510", Afd(false), 4},
      {"Portaria 671", Afd(true), 4},
      {"device library",
       "000000001|3|20062024|0801|12034567899 \r\n"
       "000000002|3|20062024|1200|12034567899 \r\n",
       2},
      // Saved again by a text editor: the first line must not be lost.
      {"device library with a byte-order mark",
       "\xEF\xBB\xBF"
       "000000001|3|20062024|0801|12034567899 \r\n"
       "000000002|3|20062024|1200|12034567899 \r\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied before each case, since rows left from the previous case would count as already
    // stored.
    rig.Sql("DELETE FROM REP_MOVIMENTACAO");
    const std::string file = Write(c.text);

    const ManualImportReport first = rig.dm.ImportaArquivoAfd(file, "00014003750000001");
    EXPECT_TRUE(first.Succeeded()) << first.refused;
    // lines_read counts every line, punches or not: four for each AFD and two for each device
    // file. The byte-order-mark case still yields two.
    EXPECT_EQ(first.lines_read, c.lines);
    EXPECT_EQ(first.imported, 2);
    EXPECT_EQ(first.already_stored, 0);
    EXPECT_THAT(rig.NsrsOf("00014003750000001"), ElementsAre("000000001", "000000002"));

    const ManualImportReport second = rig.dm.ImportaArquivoAfd(file, "00014003750000001");
    EXPECT_TRUE(second.Succeeded());
    EXPECT_EQ(second.imported, 0);
    EXPECT_EQ(second.already_stored, 2);
    EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 2);
  }
}

TEST_F(ManualImport, FileOfAnotherClockUnknownSerialAndMissingFileAreRefused) {
  // The header's serial must match the serial asked for. The refusal names the file's serial, and
  // nothing is stored.
  const ManualImportReport other =
      rig.dm.ImportaArquivoAfd(Write(Afd(false, "00014003750000002")), "00014003750000001");
  EXPECT_FALSE(other.Succeeded());
  EXPECT_THAT(other.refused, HasSubstr("00014003750000002"));
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);

  // Nor does a byte-order mark hide the header that names the other clock.
  const ManualImportReport marked = rig.dm.ImportaArquivoAfd(
      Write("\xEF\xBB\xBF" + Afd(false, "00014003750000002")), "00014003750000001");
  EXPECT_THAT(marked.refused, HasSubstr("00014003750000002"));
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);

  // "999" has no clock row, so even a well-formed file is refused.
  const ManualImportReport unknown = rig.dm.ImportaArquivoAfd(Write(Afd(false)), "999");
  EXPECT_THAT(unknown.refused, HasSubstr("999"));

  const ManualImportReport missing =
      rig.dm.ImportaArquivoAfd(rig.dir.File("none.txt"), "00014003750000001");
  EXPECT_FALSE(missing.refused.empty());
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);

  // No serial given: the header names the clock, or the file is refused.
  const ManualImportReport headerless = rig.dm.ImportaArquivoAfd(Write(DeviceLines({1})), "");
  EXPECT_THAT(headerless.refused, HasSubstr("--serial"));
  const ManualImportReport unknown_header =
      rig.dm.ImportaArquivoAfd(Write(Afd(false, "00014003750000002")), "");
  EXPECT_THAT(unknown_header.refused, HasSubstr("00014003750000002"));
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);
  const ManualImportReport named = rig.dm.ImportaArquivoAfd(Write(Afd(false)), "");
  EXPECT_TRUE(named.refused.empty()) << named.refused;
  EXPECT_GT(rig.Count("REP_MOVIMENTACAO"), 0);
}

TEST_F(ManualImport, RejectedLinesAreCountedAndTheRestImported) {
  // One file mixes two device-library lines with a 1510 record for NSR 3, and each line is read by
  // its own form. The 31/02/2024 line is rejected, so NSR 1 and 3 are imported.
  const ManualImportReport report =
      rig.dm.ImportaArquivoAfd(Write("000000001|3|20062024|0801|12034567899 \r\n"
                                     "000000002|3|31022024|0801|12034567899 \r\n"
                                     "0000000033200620240801012034567899\r\n"),
                               "00014003750000001");
  // Rejected lines make the import unsuccessful without making it a refusal; the valid lines are
  // still stored.
  EXPECT_FALSE(report.Succeeded());
  EXPECT_TRUE(report.refused.empty());
  EXPECT_EQ(report.imported, 2);
  EXPECT_EQ(report.rejected, 1);
  ASSERT_EQ(report.rejections.size(), 1u);
  EXPECT_EQ(report.rejections[0].nsr, "000000002");
  EXPECT_THAT(report.rejections[0].reason, HasSubstr("31/02/2024"));
}

// A file that covers less than the clock holds: its punches are stored (it
// may be the only copy), but the NSRs it skips below the clock's new highest
// stored NSR will never be asked of the clock, so the import says so, in the
// report and with an "Erro" line. Holes between the punches of a file of
// punches alone are the clock's other records, and no alarm.
TEST_F(ManualImport, NsrsTheFileSkipsAreReportedAndWhatItHoldsIsStored) {
  struct Case {
    const char* what;
    bool stored_before;  // NSRs 1 to 3 stored before the import
    std::string text;
    std::vector<NsrGap> skipped;
  };
  // Worked gaps with NSR 1 to 3 stored. File 10 to 12 skips 4 to 9, and file 4, 5, 9, 10 skips 6
  // to 8. With nothing stored, 10, 11, 14 skips only 12 to 13, since no stored NSR marks a start.
  // Punches alone skip only the run between the highest stored NSR and the file's lowest: 10, 11
  // skips 4 to 9, while 4, 7, 9 or 2, 5, 6 skip nothing. In an AFD, records of other types, such
  // as 4 and 6 in the first case, count as covered.
  const Case cases[] = {
      {"the clock's AFD going on from the stored ones, other record types between",
       true,
       OwnAfd({{'3', 1}, {'3', 2}, {'3', 3}, {'4', 4}, {'3', 5}, {'5', 6}, {'3', 7}}),
       {}},
      {"the clock's AFD of a later period",
       true,
       OwnAfd({{'3', 10}, {'4', 11}, {'3', 12}}),
       {{4, 9}}},
      {"the clock's AFD with records missing inside",
       true,
       OwnAfd({{'3', 4}, {'3', 5}, {'3', 9}, {'3', 10}}),
       {{6, 8}}},
      {"the clock's AFD of a later period, nothing stored before",
       false,
       OwnAfd({{'3', 10}, {'3', 11}, {'3', 14}}),
       {{12, 13}}},
      {"punches alone going on from the stored ones", true, DeviceLines({4, 7, 9}), {}},
      {"punches alone overlapping the stored ones", true, DeviceLines({2, 5, 6}), {}},
      {"punches alone of a later period", true, DeviceLines({10, 11}), {{4, 9}}},
      {"punches alone, nothing stored before", false, DeviceLines({10, 11}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.Sql("DELETE FROM REP_MOVIMENTACAO");
    if (c.stored_before) {
      // Storing NSR 1 to 3 from a device file raises no gap, because nothing was stored before it.
      ASSERT_TRUE(
          rig.dm.ImportaArquivoAfd(Write(DeviceLines({1, 2, 3})), "00014003750000001").Succeeded());
    }
    // Taken before any import of the case, so the later check can require the stored count to grow
    // by exactly `imported`.
    const std::size_t before = rig.NsrsOf("00014003750000001").size();
    rig.log.lines.clear();

    // Not accepted: nothing stored, the runs named.
    const ManualImportReport refused =
        rig.dm.ImportaArquivoAfd(Write(c.text), "00014003750000001", /*accept_gaps=*/false);
    EXPECT_EQ(refused.refused.empty(), c.skipped.empty()) << refused.refused;
    if (!c.skipped.empty()) {
      EXPECT_EQ(refused.imported, 0);
      EXPECT_EQ(rig.NsrsOf("00014003750000001").size(), before) << "stored though refused";
      EXPECT_THAT(refused.refused, HasSubstr("--accept-gaps"));
      EXPECT_THAT(refused.refused, HasSubstr(std::to_string(c.skipped[0].first)));
      rig.log.lines.clear();
    } else {
      // With no gaps, the refusing call really imported the file, so the table is reset and NSR 1
      // to 3 are stored again. Without this, the next import would find everything already stored
      // and `before` would be stale.
      rig.Sql("DELETE FROM REP_MOVIMENTACAO");
      if (c.stored_before) {
        ASSERT_TRUE(rig.dm.ImportaArquivoAfd(Write(DeviceLines({1, 2, 3})), "00014003750000001")
                        .Succeeded());
      }
      rig.log.lines.clear();
    }

    // The default call accepts gaps. It stores the file and reports each skipped run in `skipped`,
    // `skipped_runs`, the warning, and an "Erro" log line naming the serial and "NSR first a
    // last".
    const ManualImportReport report = rig.dm.ImportaArquivoAfd(Write(c.text), "00014003750000001");

    EXPECT_TRUE(report.refused.empty()) << report.refused;
    EXPECT_EQ(report.rejected, 0);
    EXPECT_EQ(rig.NsrsOf("00014003750000001").size(),
              before + static_cast<std::size_t>(report.imported))
        << "what the file holds is stored";
    ASSERT_EQ(report.skipped.size(), c.skipped.size());
    EXPECT_EQ(report.skipped_runs, static_cast<long long>(c.skipped.size()));
    std::vector<std::string> errors;
    for (const auto& line : rig.log.lines) {
      if (line.tipo == "Erro") errors.push_back(line.msg);
    }
    for (std::size_t i = 0; i < c.skipped.size(); ++i) {
      EXPECT_EQ(report.skipped[i].first, c.skipped[i].first);
      EXPECT_EQ(report.skipped[i].last, c.skipped[i].last);
      const std::string range =
          "NSR " + std::to_string(c.skipped[i].first) + " a " + std::to_string(c.skipped[i].last);
      EXPECT_THAT(errors, testing::Contains(
                              testing::AllOf(HasSubstr("00014003750000001"), HasSubstr(range))));
      EXPECT_THAT(report.warning, HasSubstr(std::to_string(c.skipped[i].first)));
    }
    if (c.skipped.empty()) {
      EXPECT_TRUE(report.Succeeded());
      EXPECT_THAT(errors, testing::IsEmpty());
      EXPECT_TRUE(report.warning.empty());
    } else {
      // Skipped NSRs make the import unsuccessful even though everything the file holds was
      // stored.
      EXPECT_FALSE(report.Succeeded());
      EXPECT_THAT(report.warning, HasSubstr("importe um arquivo AFD"));
    }
  }
}

// Filling the hole with a file that covers it clears the alarm: the second
// import reports nothing skipped and stores exactly the missing punches.
TEST_F(ManualImport, AFileCoveringTheSkippedNsrsFillsThem) {
  // NSR 1 to 3 are stored, so a file holding only 7 and 8 leaves the one run 4 to 6 skipped.
  ASSERT_TRUE(
      rig.dm.ImportaArquivoAfd(Write(DeviceLines({1, 2, 3})), "00014003750000001").Succeeded());
  const ManualImportReport late =
      rig.dm.ImportaArquivoAfd(Write(OwnAfd({{'3', 7}, {'3', 8}})), "00014003750000001");
  ASSERT_EQ(late.skipped.size(), 1u);

  // The covering file brings NSR 4 and 6 as new punches. NSR 1 to 3, 7 and 8 are already stored,
  // and 5 is a type-2 record, so two are imported and no run is left skipped.
  const ManualImportReport whole = rig.dm.ImportaArquivoAfd(
      Write(
          OwnAfd({{'3', 1}, {'3', 2}, {'3', 3}, {'3', 4}, {'2', 5}, {'3', 6}, {'3', 7}, {'3', 8}})),
      "00014003750000001");
  EXPECT_TRUE(whole.Succeeded()) << whole.warning;
  EXPECT_EQ(whole.imported, 2);
  // NSR 5 never becomes a row, because only the type-3 records are stored as punches.
  EXPECT_THAT(rig.NsrsOf("00014003750000001"),
              ElementsAre("000000001", "000000002", "000000003", "000000004", "000000006",
                          "000000007", "000000008"));
}

TEST(NsrCoverage, HolesOfNsrsAddedInAnyOrderAndTwice) {
  NsrCoverage carried;
  for (const long long nsr : {5, 6, 7, 2, 3, 6, 12, 11, 20}) carried.Add(nsr);
  // Order and repeats do not matter: 6 added twice counts once. Holes lists the inclusive
  // uncovered runs within the bounds, so 20, outside 1 to 19, is ignored. The covered NSRs 2-3,
  // 5-7 and 11-12 leave 1, 4, 8 to 10 and 13 to 19.
  const std::vector<NsrGap> holes = carried.Holes(1, 19);
  ASSERT_EQ(holes.size(), 4u);
  const std::pair<long long, long long> expected[] = {{1, 1}, {4, 4}, {8, 10}, {13, 19}};
  for (std::size_t i = 0; i < holes.size(); ++i) {
    EXPECT_EQ(holes[i].first, expected[i].first);
    EXPECT_EQ(holes[i].last, expected[i].second);
  }
  EXPECT_EQ(carried.Lowest(), 2);
}

}  // namespace
}  // namespace pontalis::test
