/*
 * Tests ParseCommandLine, which turns a list of argument strings into a CommandLine holding one
 * action plus flags and values such as silent, help, verbose, interval and the import or sync-time
 * arguments. The cases require that switches accept a slash, a single dash or a double dash in any
 * case, and that an empty list means the service action. Options with values take the next
 * argument. Anything unrecognised, malformed, out of range or in conflict makes it throw
 * std::invalid_argument, and the message names the offending argument.
 */
#include <gtest/gtest.h>

#include "host/CommandLine.h"

namespace pontalis {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Each row gives the arguments, the expected action and the expected silent flag. The last row
// shows that repeating the same action switch is accepted rather than treated as a conflict.
TEST(CommandLine, EverySwitchTakesSlashDashOrDoubleDashInAnyCase) {
  struct Case {
    Args args;
    Action action;
    bool silent;
  } cases[] = {
      {{}, Action::kService, false},
      {{"/INSTALL"}, Action::kInstall, false},
      {{"-install", "/Silent"}, Action::kInstall, true},
      {{"--Install"}, Action::kInstall, false},
      {{"-UnInstall", "-SILENT"}, Action::kUninstall, true},
      {{"--ONCE"}, Action::kOnce, false},
      {{"/once"}, Action::kOnce, false},
      {{"-Once"}, Action::kOnce, false},
      {{"/STATUS"}, Action::kStatus, false},
      {{"--Collect-Now"}, Action::kCollectNow, false},
      {{"/install", "/install"}, Action::kInstall, false},  // the same action twice
  };
  for (const auto& c : cases) {
    const CommandLine cmd = ParseCommandLine(c.args);
    // Only the first argument labels a failure, so a failing multi-argument row is known by its
    // leading switch.
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(cmd.action(), c.action) << label;
    EXPECT_EQ(cmd.silent, c.silent) << label;
    // No row here asks for help, so help must stay false whatever else was recognised.
    EXPECT_FALSE(cmd.help) << label;
  }
}

TEST(CommandLine, HelpSwitches) {
  // The last list shows that help is still recognised after an action switch, rather than -? being
  // refused as an extra argument. Failures are labelled with the last argument because that is the
  // help switch in every list.
  for (const Args& help :
       {Args{"-h"}, Args{"--help"}, Args{"/?"}, Args{"-H"}, Args{"/HELP"}, Args{"--once", "-?"}}) {
    EXPECT_TRUE(ParseCommandLine(help).help) << help.back();
  }
}

TEST(CommandLine, OperatorActionsAndTheirValues) {
  // --import-afd takes the next argument as the file path and --serial takes its own value, while
  // --accept-gaps is a plain flag that stays false unless given.
  CommandLine cmd = ParseCommandLine({"--import-afd", "/mnt/usb/AFD0001.txt", "--SERIAL", "123"});
  EXPECT_EQ(cmd.action(), Action::kImportAfd);
  EXPECT_EQ(cmd.import_afd, "/mnt/usb/AFD0001.txt");
  EXPECT_EQ(cmd.serial, "123");
  EXPECT_FALSE(cmd.accept_gaps);
  cmd = ParseCommandLine({"--import-afd", "afd.txt", "--accept-gaps"});
  EXPECT_EQ(cmd.serial, "") << "the file's header names the clock";
  EXPECT_TRUE(cmd.accept_gaps);
  EXPECT_EQ(ParseCommandLine({"--page"}).action(), Action::kPage);

  cmd = ParseCommandLine({"--sync-time"});
  EXPECT_EQ(cmd.action(), Action::kSyncTime);
  EXPECT_EQ(cmd.sync_time, "") << "no serial: every active clock";
  cmd = ParseCommandLine({"--sync-time", "00071000000000001", "--verbose"});
  EXPECT_EQ(cmd.sync_time, "00071000000000001");
  EXPECT_TRUE(cmd.verbose);
  // An argument starting with a switch character is parsed as a switch, not as the optional
  // serial, so sync_time stays empty and verbose is set.
  cmd = ParseCommandLine({"--sync-time", "--verbose"});
  EXPECT_EQ(cmd.sync_time, "") << "a switch after it is no serial";
  EXPECT_TRUE(cmd.verbose);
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
  // The interval is read in seconds and may be fractional: 0.25 gives 250 ms, 90 gives 90000 ms
  // and 2 gives 2000 ms. The test delay is read in milliseconds, so 300 stays 300 ms.
  EXPECT_EQ(cmd.interval, 250ms);
  EXPECT_EQ(cmd.test_cycle_delay, 300ms);
  EXPECT_EQ(ParseCommandLine({"--interval", "90"}).interval, 90000ms);
  EXPECT_EQ(ParseCommandLine({"/INTERVAL", "2"}).interval, 2000ms);
}

// Everything it does not understand is refused, with a text that names the
// argument.
TEST(CommandLine, RefusesWhatItDoesNotUnderstand) {
  // named is the text the exception message must contain. It is the bare switch when the switch is
  // unknown, lacks its value or conflicts, and the quoted value when the value itself is bad.
  struct Case {
    Args args;
    const char* named;
  } cases[] = {
      {{"--interval"}, "--interval"},
      {{"--interval", "0"}, "\"0\""},
      {{"--interval", "-5"}, "\"-5\""},
      {{"--interval", "abc"}, "\"abc\""},
      {{"--interval", "5s"}, "\"5s\""},
      {{"--interval", "nan"}, "\"nan\""},
      {{"--interval", "1e9"}, "\"1e9\""},
      {{"--test-cycle-delay", "-1"}, "\"-1\""},
      {{"--onse"}, "--onse"},
      {{"/installer"}, "/installer"},
      {{"INSTALL"}, "INSTALL"},  // no switch character
      {{"-"}, "\"-\""},
      {{"/INSTALL", "/UNINSTALL"}, "/UNINSTALL"},
      {{"--once", "--status"}, "--status"},
      {{"-install", "--once"}, "--once"},
      {{"--collect-now", "--sync-time"}, "--sync-time"},
      {{"--status", "--import-afd", "f", "--serial", "1"}, "--import-afd"},
      {{"--accept-gaps", "--status"}, "--accept-gaps"},
      {{"--page", "--status"}, "--status"},
      {{"--import-afd"}, "--import-afd"},
      {{"--import-afd", "", "--serial", "1"}, "--import-afd"},
      {{"--serial", "1"}, "--serial"},
      {{"--once", "extra"}, "extra"},
  };
  for (const auto& c : cases) {
    try {
      ParseCommandLine(c.args);
      // Reaching this line means nothing was thrown, so the row was wrongly accepted.
      ADD_FAILURE() << "accepted: " << c.args.back();
    } catch (const std::invalid_argument& e) {
      // Only std::invalid_argument is caught; any other exception type escapes and fails the test.
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos)
          << e.what() << " should name " << c.named;
    }
  }
}

}  // namespace
}  // namespace pontalis
