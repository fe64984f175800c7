#include <gtest/gtest.h>
#include <windows.h>

#include "TempDir.h"
#include "host/ServiceLog.h"
#include "platform/AnsiText.h"

namespace pontalis {
namespace {

// The expectations are those of Windows-1252, the ANSI code page of the
// Portuguese and English system locales.
class AnsiCodePage1252 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 1252";
  }
};

TEST_F(AnsiCodePage1252, ConvertsUtf8AndKeepsEverythingElse) {
  struct Case {
    const char* utf8;
    const char* ansi;
  } cases[] = {
      {"Servi\xC3\xA7o instalado", "Servi\xE7o instalado"},
      {"n\xC3\xA3o \xC3\xA9 v\xC3\xA1lido", "n\xE3o \xE9 v\xE1lido"},
      {"plain text  ", "plain text  "},
      {"", ""},
      {"\xE2\x82\xAC", "\x80"},      // the euro sign has a place in 1252
      {"\xCE\xA9", "?"},             // a Greek capital omega has none
      {"Servi\xE7o", "Servi\xE7o"},  // not UTF-8: already in the code page
  };
  for (const auto& c : cases) EXPECT_EQ(ToAnsiCodePage(c.utf8), c.ansi) << c.utf8;
}

TEST_F(AnsiCodePage1252, ServiceLogLinesAreWrittenInTheCodePage) {
  test::TempDir dir;
  const auto path = dir.path() / "Pontalis.log";
  ServiceLog log(path.string());
  log.GeraLog("Info", "Servi\xC3\xA7o instalado");
  log.GeraLog("info", "Servi\xC3\xA7o reiniciado");
  const std::string bytes = test::ReadBytes(path);
  EXPECT_NE(bytes.find("Info : Servi\xE7o instalado\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("info : Servi\xE7o reiniciado\r\n"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("\xC3"), std::string::npos) << "UTF-8 bytes left in the log";
}

}  // namespace
}  // namespace pontalis
