#include <gtest/gtest.h>

#include "host/CommandLine.h"

namespace pontalis {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

TEST(CommandLine, SwitchesTakeSlashOrDashInAnyCase) {
  struct Case {
    Args args;
    bool install, uninstall, silent;
  } cases[] = {
      {{}, false, false, false},
      {{"/INSTALL"}, true, false, false},
      {{"-install", "/Silent"}, true, false, true},
      {{"-UnInstall", "-SILENT"}, false, true, true},
      {{"INSTALL", "SILENT"}, false, false, false},  // no switch character
      {{"/installer", "-silently"}, false, false, false},
  };
  for (const auto& c : cases) {
    const CommandLine cmd = ParseCommandLine(c.args);
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(cmd.install, c.install) << label;
    EXPECT_EQ(cmd.uninstall, c.uninstall) << label;
    EXPECT_EQ(cmd.silent, c.silent) << label;
  }
}

TEST(CommandLine, DefaultsAreOneMinuteAndNoTestAids) {
  const CommandLine cmd = ParseCommandLine({});
  EXPECT_EQ(cmd.interval, 60000ms);
  EXPECT_EQ(cmd.test_cycle_delay, 0ms);
  EXPECT_FALSE(cmd.once);
  EXPECT_FALSE(cmd.verbose);
}

TEST(CommandLine, OptionsAndTheirValues) {
  const CommandLine cmd =
      ParseCommandLine({"--once", "--interval", "0.25", "--verbose", "--test-cycle-delay", "300"});
  EXPECT_TRUE(cmd.once);
  EXPECT_TRUE(cmd.verbose);
  EXPECT_EQ(cmd.interval, 250ms);
  EXPECT_EQ(cmd.test_cycle_delay, 300ms);
  EXPECT_EQ(ParseCommandLine({"--interval", "90"}).interval, 90000ms);

  for (const Args& bad : {Args{"--interval"}, Args{"--interval", "0"}, Args{"--interval", "-5"},
                          Args{"--interval", "abc"}, Args{"--interval", "5s"},
                          Args{"--interval", "nan"}, Args{"--interval", "1e9"},
                          Args{"--test-cycle-delay", "-1"}, Args{"--onse"}, Args{"--install"}}) {
    EXPECT_THROW(ParseCommandLine(bad), std::invalid_argument) << bad.back();
  }
}

}  // namespace
}  // namespace pontalis
