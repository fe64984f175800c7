// The import of an AFD file carried from a clock: each line's form decides
// how it is read, whatever the clock's model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "AfdLayout.h"
#include "SyncRig.h"

namespace pontalis::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class ManualImport : public testing::Test {
 protected:
  void SetUp() override {
    AddModels(rig);
    AddClock(rig, 1, "00014003750000001", "127.0.0.1", "4370");  // a VX7100 row
  }

  std::string Write(const std::string& text) {
    const std::string path = rig.dir.File("carried.txt");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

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

  SyncRig rig;
};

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
    rig.Sql("DELETE FROM REP_MOVIMENTACAO");
    const std::string file = Write(c.text);

    const ManualImportReport first = rig.dm.ImportaArquivoAfd(file, "00014003750000001");
    EXPECT_TRUE(first.Succeeded()) << first.refused;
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

  const ManualImportReport unknown = rig.dm.ImportaArquivoAfd(Write(Afd(false)), "999");
  EXPECT_THAT(unknown.refused, HasSubstr("999"));

  const ManualImportReport missing =
      rig.dm.ImportaArquivoAfd(rig.dir.File("none.txt"), "00014003750000001");
  EXPECT_FALSE(missing.refused.empty());
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);
}

TEST_F(ManualImport, RejectedLinesAreCountedAndTheRestImported) {
  const ManualImportReport report =
      rig.dm.ImportaArquivoAfd(Write("000000001|3|20062024|0801|12034567899 \r\n"
                                     "000000002|3|31022024|0801|12034567899 \r\n"
                                     "0000000033200620240801012034567899\r\n"),
                               "00014003750000001");
  EXPECT_FALSE(report.Succeeded());
  EXPECT_TRUE(report.refused.empty());
  EXPECT_EQ(report.imported, 2);
  EXPECT_EQ(report.rejected, 1);
  ASSERT_EQ(report.rejections.size(), 1u);
  EXPECT_EQ(report.rejections[0].nsr, "000000002");
  EXPECT_THAT(report.rejections[0].reason, HasSubstr("31/02/2024"));
}

}  // namespace
}  // namespace pontalis::test
