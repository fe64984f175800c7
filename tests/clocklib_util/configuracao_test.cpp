/*
 * Runs ParseSettingsLine over a table of settings lines. Each line expects a kind and, for the
 * log-directory and time-out keys, the value parsed from it.
 */
#include "util/Configuracao.h"

#include <gtest/gtest.h>

namespace vexor {
namespace {

using Kind = SettingsLine::Kind;

// Keys match case-sensitively at the start of the line, with no blanks around "=". CAMINHO_LOG
// needs a value of at least two characters. TIMEOUT takes plain digits only, with a value from 0
// to 255 and leading zeros allowed, so 20 digits ending in 255 pass while twenty nines fail.
TEST(ParseSettingsLine, RecognisesKeysByExactPrefixAndValueRules) {
  struct Case {
    const char* line;
    Kind kind;
    const char* directory;
    int timeout;
  } cases[] = {
      {"DEBUG=SIM", Kind::kDebug, "", 0},
      {"DEBUG=SIMPLES", Kind::kDebug, "", 0},  // only the first 9 characters count
      {"debug=sim", Kind::kIgnored, "", 0},
      {"DEBUG=NAO", Kind::kIgnored, "", 0},
      {"DEBUG = SIM", Kind::kIgnored, "", 0},
      {"CAMINHO_LOG=/tmp/logs", Kind::kLogDirectory, "/tmp/logs", 0},
      {"CAMINHO_LOG=ab", Kind::kLogDirectory, "ab", 0},
      {"CAMINHO_LOG=a", Kind::kIgnored, "", 0},  // a one-character directory
      {"CAMINHO_LOG=", Kind::kIgnored, "", 0},
      {"TIMEOUT=0", Kind::kTimeout, "", 0},
      {"TIMEOUT=30", Kind::kTimeout, "", 30},
      {"TIMEOUT=255", Kind::kTimeout, "", 255},
      {"TIMEOUT=00000000000000000255", Kind::kTimeout, "", 255},
      {"TIMEOUT=256", Kind::kIgnored, "", 0},
      {"TIMEOUT=99999999999999999999", Kind::kIgnored, "", 0},
      {"TIMEOUT=-5", Kind::kIgnored, "", 0},
      {"TIMEOUT= 30", Kind::kIgnored, "", 0},
      {"TIMEOUT=30 ", Kind::kIgnored, "", 0},
      {"TIMEOUT=", Kind::kIgnored, "", 0},
      {"", Kind::kIgnored, "", 0},
      {"# TIMEOUT=5", Kind::kIgnored, "", 0},
  };
  for (const auto& c : cases) {
    SettingsLine s = ParseSettingsLine(c.line);
    EXPECT_EQ(s.kind, c.kind) << c.line;
    EXPECT_EQ(s.log_directory, c.directory) << c.line;
    EXPECT_EQ(s.timeout_seconds, c.timeout) << c.line;
  }
  // A null line is ignored, the same as an empty one.
  EXPECT_EQ(ParseSettingsLine(nullptr).kind, Kind::kIgnored);
}

}  // namespace
}  // namespace vexor
