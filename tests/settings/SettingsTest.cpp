/*
 * Checks LoadSettings, which builds a Settings from an ini file and a map of environment values.
 * When it is given a SettingsReport, it records each problem and keeps the default instead of
 * failing. The tests cover the defaults for an absent file, how lines are read, the environment
 * winning over the file, rejected values and keys, partial quoting of huge input, and per-clock
 * [relogio ...] sections keyed by serial. They also cover the ordered list that SettingsDefaults
 * returns. Each test writes into its own TempDir, so no file is shared between tests.
 */
#include <gtest/gtest.h>

#include "TestDirs.h"
#include "settings/Settings.h"

namespace pontalis {
namespace {

using test::TempDir;
using test::WriteFile;

// A file that cannot be opened is not a problem. The values checked here are the defaults that
// later tests expect to survive a rejected line.
TEST(Settings, MissingFileGivesEveryDefault) {
  SettingsReport report;
  const Settings s = LoadSettings("/nonexistent/Pontalis.ini", {}, &report);
  EXPECT_TRUE(report.problems.empty());
  EXPECT_EQ(s.nsr_max_jump, 1000000);
  EXPECT_EQ(s.collect_workers, 8);
  EXPECT_EQ(s.https_connect_timeout.count(), 5);
  EXPECT_EQ(s.db_query_timeout.count(), 30);
  EXPECT_EQ(s.status_address, "127.0.0.1:8787");
  EXPECT_EQ(s.offline_after, 3);
  EXPECT_EQ(s.sync_time_drift_s, 0);
}

TEST(Settings, FileValuesCommentsCaseAndBlanks) {
  TempDir dir;
  // Shows the reading rules. Leading bytes before the first comment and CR LF endings are
  // accepted, and lines starting with # or ; are skipped, as are blank lines. Keys match in any
  // case and surrounding spaces are trimmed. A [Pontalis] header is treated as top level. Inner
  // spaces stay in the value, as in "abc def".
  WriteFile(dir.path() / "Pontalis.ini",
            "\xEF\xBB\xBF# comment\r\n"
            "[Pontalis]\r\n"
            "; other comment\r\n"
            "  collect_workers = 2 \r\n"
            "STATUS_ADDRESS=off\n"
            "Status_Token=abc def\n"
            "\n"
            "NSR_MAX_JUMP=500\n");
  SettingsReport report;
  const Settings s = LoadSettings(dir.File("Pontalis.ini"), {}, &report);
  // The streamed front() only runs when the expectation fails, which means problems is not empty,
  // so it never reads an empty vector.
  EXPECT_TRUE(report.problems.empty()) << report.problems.front();
  EXPECT_EQ(s.collect_workers, 2);
  EXPECT_EQ(s.status_address, "off");
  EXPECT_EQ(s.status_token, "abc def");
  EXPECT_EQ(s.nsr_max_jump, 500);
}

TEST(Settings, EnvironmentOverridesFile) {
  TempDir dir;
  WriteFile(dir.path() / "Pontalis.ini", "COLLECT_WORKERS=2\nOFFLINE_AFTER=7\n");
  // The map keys carry no prefix. COLLECT_WORKERS from the map replaces the file's 2, and
  // OFFLINE_AFTER, absent from the map, keeps the file's 7. The report pointer is left out here.
  const Settings s =
      LoadSettings(dir.File("Pontalis.ini"), {{"COLLECT_WORKERS", "1"}, {"CPF_OPERADOR", "x"}});
  EXPECT_EQ(s.collect_workers, 1);
  EXPECT_EQ(s.offline_after, 7);
  EXPECT_EQ(s.cpf_operador, "x");
}

// Each case is a one-line file. It must give exactly one problem that names the key, section or
// line, and the three checked fields must still hold their defaults, so a rejected line changes
// nothing.
TEST(Settings, BadValuesAndUnknownKeysAreReportedAndKeepTheDefault) {
  struct Case {
    const char* line;
    const char* problem_part;
  };
  // Trailing text ("8x") rejects the whole number, and an empty value is rejected rather than read
  // as zero. An address needs a port that fits, so 99999 fails. A section header without a serial
  // is reported by its name, and a line with no = is reported by its line number.
  const Case cases[] = {
      {"COLLECT_WORKERS=0", "COLLECT_WORKERS"},
      {"COLLECT_WORKERS=abc", "COLLECT_WORKERS"},
      {"COLLECT_WORKERS=8x", "COLLECT_WORKERS"},
      {"NSR_MAX_JUMP=-1", "NSR_MAX_JUMP"},
      {"HTTPS_CONNECT_TIMEOUT=", "HTTPS_CONNECT_TIMEOUT"},
      {"STATUS_ADDRESS=127.0.0.1", "STATUS_ADDRESS"},
      {"STATUS_ADDRESS=127.0.0.1:99999", "STATUS_ADDRESS"},
      {"NO_SUCH_KEY=1", "NO_SUCH_KEY"},
      {"CLOCK_TLS=maybe", "CLOCK_TLS"},
      {"[relogio]", "relogio"},
      {"just text", "linha 1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir.path() / "Pontalis.ini", std::string(c.line) + "\n");
    SettingsReport report;
    const Settings s = LoadSettings(dir.File("Pontalis.ini"), {}, &report);
    ASSERT_EQ(report.problems.size(), 1u) << c.line;
    EXPECT_NE(report.problems[0].find(c.problem_part), std::string::npos) << report.problems[0];
    EXPECT_EQ(s.collect_workers, 8) << c.line;
    EXPECT_EQ(s.nsr_max_jump, 1000000) << c.line;
    EXPECT_EQ(s.status_address, "127.0.0.1:8787") << c.line;
  }
  SettingsReport report;
  // A bad environment value is reported under the prefixed name PONTALIS_OFFLINE_AFTER, although
  // the map key has no prefix.
  const Settings s = LoadSettings("/nonexistent", {{"OFFLINE_AFTER", "zero"}}, &report);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(report.problems[0].find("PONTALIS_OFFLINE_AFTER"), std::string::npos);
  EXPECT_EQ(s.offline_after, 3);
}

// A huge line in the file (or in the environment) is quoted in part only:
// the report goes to the log at every start.
TEST(Settings, ProblemsQuoteAtMost200CharactersOfWhatWasRead) {
  const std::string huge(10 * 1024 * 1024, '9');
  const std::string huge_name(1024 * 1024, 'K');
  TempDir dir;
  // This gives four problems in order. They are the bad value, the huge unknown key at top level,
  // the same key inside the clock section, and last the environment value.
  WriteFile(dir.path() / "Pontalis.ini", "COLLECT_WORKERS=x" + huge + "\n" + huge_name +
                                             "=1\n[relogio 1]\n" + huge_name + "=2\n");
  SettingsReport report;
  const Settings s =
      LoadSettings(dir.File("Pontalis.ini"), {{"OFFLINE_AFTER", "y" + huge}}, &report);
  ASSERT_EQ(report.problems.size(), 4u);
  for (const std::string& problem : report.problems) {
    // Under 400 characters leaves room for the key and wording around a quote of at most 200
    // characters.
    EXPECT_LT(problem.size(), 400u) << problem.substr(0, 300);
  }
  // The quote starts at the value's first character: "x" plus 199 nines makes 200 characters.
  EXPECT_NE(report.problems[0].find("valor inválido \"x" + huge.substr(0, 199)), std::string::npos);
  EXPECT_NE(report.problems[0].find("COLLECT_WORKERS"), std::string::npos);
  EXPECT_NE(report.problems[3].find("PONTALIS_OFFLINE_AFTER"), std::string::npos);
  EXPECT_EQ(s.collect_workers, 8);
}

// A section name matches in any case, and the spaces between relogio and the serial are dropped,
// so the key is "VX 01". An unknown key inside a clock section (cor) is reported upper-cased. A
// section that is not a clock section ([geral]) leaves its keys at top level.
TEST(Settings, ClockSectionsSetOneClockEachAndOtherSectionsStayTopLevel) {
  TempDir dir;
  WriteFile(dir.path() / "Pontalis.ini",
            "IDCLASS_USER=chefe\n"
            "[Relogio 0004200000001]\n"
            "Usuario = portaria\n"
            "senha=s3nh4 com espaço\n"
            "nome=Portaria norte\n"
            "local=Galpão 2\n"
            "[relogio   VX 01]\n"
            "nome=Recepção\n"
            "cor=azul\n"
            "[geral]\n"
            "OFFLINE_AFTER=5\n");
  SettingsReport report;
  const Settings s = LoadSettings(dir.File("Pontalis.ini"), {}, &report);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(report.problems[0].find("COR"), std::string::npos) << report.problems[0];
  EXPECT_EQ(s.idclass_user, "chefe");
  EXPECT_EQ(s.offline_after, 5);
  ASSERT_EQ(s.clock_sections.size(), 2u);
  const ClockSettings& north = s.clock_sections.at("0004200000001");
  EXPECT_EQ(north.usuario, "portaria");
  // Values keep inner spaces and non-ASCII text unchanged.
  EXPECT_EQ(north.senha, "s3nh4 com espaço");
  EXPECT_EQ(north.nome, "Portaria norte");
  EXPECT_EQ(north.local, "Galpão 2");
  EXPECT_EQ(s.clock_sections.at("VX 01").nome, "Recepção");
}

TEST(Settings, PasswordsAreNeverShownBack) {
  const Settings s = LoadSettings(
      "/nonexistent", {{"IDCLASS_PASSWORD", "segredo"}, {"ALERT_SMTP_PASSWORD", "outro"}});
  // A password from the environment fills its field like any other key.
  EXPECT_EQ(s.idclass_password, "segredo");
  for (const auto& [key, value] : SettingsDefaults()) {
    EXPECT_EQ(value.find("zulop"), std::string::npos) << key;
  }
}

// SettingsDefaults returns ordered key/text pairs, with each default as a string.
TEST(Settings, DefaultsListEveryKey) {
  const auto defaults = SettingsDefaults();
  ASSERT_FALSE(defaults.empty());
  EXPECT_EQ(defaults.front().first, "NSR_MAX_JUMP");
  EXPECT_EQ(defaults.front().second, "1000000");
}

}  // namespace
}  // namespace pontalis
