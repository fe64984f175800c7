#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pontalis {

// What one run of the program does. At most one action is named on a
// command line; none means running as the service.
enum class Action {
  kService,
  kInstall,     // /INSTALL
  kUninstall,   // /UNINSTALL
  kOnce,        // --once: one cycle now, then exit
  kStatus,      // --status: the clocks table of the running or last service
  kCollectNow,  // --collect-now: ask the running service for a cycle
  kImportAfd,   // --import-afd FILE --serial S
  kSyncTime,    // --sync-time [S]
  kTestAlert,   // --test-alert: one test message on every alert channel
  kPage,        // --page: a one-time login address for the page
  kTrustClock,  // --trust-clock S [--yes]
};

// The program's command line. Every switch is introduced by "/", "-" or "--"
// and matched without regard to case ("/INSTALL", "-install", "--Once").
//   /INSTALL, /UNINSTALL [/SILENT]   register or remove the service
//   --once                           run one cycle at once and exit
//   --status, --collect-now, --import-afd FILE [--serial S] [--accept-gaps],
//   --sync-time [S] [--dry-run], --trust-clock S [--yes], --page, --test-alert
//                                    operator actions
//   --interval SECONDS               cycle interval (default 60; fractions allowed)
//   --verbose                        log the start and end of every cycle
//   --test-cycle-delay MS            test aid: every cycle takes MS longer
//   -h, --help, /?                   the help
struct CommandLine {
  bool install = false;
  bool uninstall = false;
  bool silent = false;
  bool once = false;
  bool status = false;
  bool collect_now = false;
  // The AFD file of --import-afd, and the serial number of --serial.
  std::optional<std::string> import_afd;
  std::string serial;
  // --accept-gaps: import even when NSRs would be left behind for good.
  bool accept_gaps = false;
  bool page = false;
  // --sync-time: the serial number of the one clock to set; empty for every
  // active clock.
  std::optional<std::string> sync_time;
  bool test_alert = false;
  // --trust-clock: the serial of the clock whose new key is accepted;
  // --yes: without asking.
  std::optional<std::string> trust_clock;
  bool yes = false;
  // --dry-run, with --sync-time: report, set nothing.
  bool dry_run = false;
  bool verbose = false;
  bool help = false;
  std::chrono::milliseconds interval{60000};
  std::chrono::milliseconds test_cycle_delay{0};

  Action action() const;
};

// Throws std::invalid_argument, with a text that names the argument, for an
// unknown switch, a word that is no switch, a missing or bad value, or two
// actions together.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The help text.
std::string CommandLineHelp(const std::string& program);

}  // namespace pontalis
