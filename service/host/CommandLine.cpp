/*
 * Turns the program's argument words into a CommandLine and builds its help text. ParseCommandLine
 * walks the words once, normalises each switch with SwitchName and matches the upper-case name.
 * Actions pass through a guard that allows at most one distinct action, and switches that take a
 * value consume the next word. Numbers must pass ParseNumber's range check. After the loop, each
 * dependent switch is checked against its action. CommandLine::action then picks the action from
 * the flags in a fixed order, and runs as the service when none is set.
 */
#include "host/CommandLine.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace pontalis {
namespace {

// Longest accepted interval and test delay: one day.
constexpr double kMaxSeconds = 86400.0;

// The switch's name in upper case without its "/", "-" or "--"; empty when
// the word is no switch.
std::string SwitchName(const std::string& arg) {
  size_t start = 0;
  // A "--" prefix is tested before the single-character ones, so "--once", "-once" and "/once" all
  // give "ONCE"; a bare "-", "/" or "--", or a word without a prefix, gives empty.
  if (arg.rfind("--", 0) == 0) {
    start = 2;
  } else if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) {
    start = 1;
  }
  if (start == 0 || start == arg.size()) return {};
  std::string name = arg.substr(start);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

double ParseNumber(const std::string& option, const std::string& text, double min, double max) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must parse as one finite number within [min, max]: "1.5s", "+2" and "nan" all
  // throw.
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < min || value > max) {
    throw std::invalid_argument("invalid value for " + option + ": \"" + text + "\"");
  }
  return value;
}

// A word that may follow --sync-time as its serial number.
bool IsValueWord(const std::string& arg) { return !arg.empty() && arg[0] != '-' && arg[0] != '/'; }

}  // namespace

Action CommandLine::action() const {
  // Flags are tested in a fixed order and the first one set wins; help is not an action, so
  // "--help" alone still yields kService here.
  if (install) return Action::kInstall;
  if (uninstall) return Action::kUninstall;
  if (once) return Action::kOnce;
  if (status) return Action::kStatus;
  if (collect_now) return Action::kCollectNow;
  if (import_afd) return Action::kImportAfd;
  if (sync_time) return Action::kSyncTime;
  if (test_alert) return Action::kTestAlert;
  if (page) return Action::kPage;
  if (trust_clock) return Action::kTrustClock;
  return Action::kService;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cmd;
  std::string action_switch;  // the first action's switch as written
  std::string serial_switch;
  std::string gaps_switch;
  // Repeating one action in any spelling, as in "/ONCE --once", passes; a different second action
  // throws, naming the latest spelling kept and the new word.
  auto action = [&](const std::string& arg) {
    if (!action_switch.empty() && SwitchName(action_switch) != SwitchName(arg)) {
      throw std::invalid_argument(action_switch + " and " + arg + " cannot be used together");
    }
    action_switch = arg;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next word and advances i so the loop skips it; a missing or empty next word
    // throws. The word is not checked for being a switch, so "--serial --once" takes "--once" as
    // the serial.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        throw std::invalid_argument(arg + " needs a value");
      }
      return args[++i];
    };
    const std::string name = SwitchName(arg);
    if (name.empty()) {
      throw std::invalid_argument("unexpected argument \"" + arg + "\"");
    } else if (name == "H" || name == "HELP" || name == "?") {
      // Help sets a flag without stopping the loop, so a bad word after it still throws.
      cmd.help = true;
    } else if (name == "INSTALL") {
      action(arg);
      cmd.install = true;
    } else if (name == "UNINSTALL") {
      action(arg);
      cmd.uninstall = true;
    } else if (name == "SILENT") {
      cmd.silent = true;
    } else if (name == "ONCE") {
      action(arg);
      cmd.once = true;
    } else if (name == "STATUS") {
      action(arg);
      cmd.status = true;
    } else if (name == "COLLECT-NOW") {
      action(arg);
      cmd.collect_now = true;
    } else if (name == "IMPORT-AFD") {
      action(arg);
      // Setting the optional both stores the file and marks the action for action() and for the
      // checks after the loop.
      cmd.import_afd = value();
    } else if (name == "SERIAL") {
      // The word is kept as written so the error after the loop shows the user's own spelling.
      serial_switch = arg;
      cmd.serial = value();
    } else if (name == "ACCEPT-GAPS") {
      gaps_switch = arg;
      cmd.accept_gaps = true;
    } else if (name == "PAGE") {
      action(arg);
      cmd.page = true;
    } else if (name == "SYNC-TIME") {
      action(arg);
      // The optional is set even without a serial: an empty string means every active clock, and
      // being set is what action() and the --dry-run check test.
      cmd.sync_time = (i + 1 < args.size() && IsValueWord(args[i + 1])) ? args[++i] : "";
    } else if (name == "TEST-ALERT") {
      action(arg);
      cmd.test_alert = true;
    } else if (name == "TRUST-CLOCK") {
      action(arg);
      cmd.trust_clock = value();
    } else if (name == "DRY-RUN") {
      cmd.dry_run = true;
    } else if (name == "YES") {
      cmd.yes = true;
    } else if (name == "VERBOSE") {
      cmd.verbose = true;
    } else if (name == "INTERVAL") {
      // The smallest interval is 0.001 s: "2.5" gives 2500 ms, and "0.0004" throws instead of
      // rounding to 0 ms.
      const double seconds = ParseNumber(arg, value(), 0.001, kMaxSeconds);
      cmd.interval = std::chrono::milliseconds(std::llround(seconds * 1000));
    } else if (name == "TEST-CYCLE-DELAY") {
      // Zero is allowed and the cap is one day in milliseconds; "1.6" rounds to 2 ms.
      const double ms = ParseNumber(arg, value(), 0, kMaxSeconds * 1000);
      cmd.test_cycle_delay = std::chrono::milliseconds(std::llround(ms));
    } else {
      throw std::invalid_argument("unknown switch " + arg);
    }
  }
  // These checks run after the loop so a dependent switch may come before its action, as in
  // "--serial S --import-afd F".
  if (!serial_switch.empty() && !cmd.import_afd) {
    throw std::invalid_argument(serial_switch + " goes only with --import-afd FILE");
  }
  if (!gaps_switch.empty() && !cmd.import_afd) {
    throw std::invalid_argument(gaps_switch + " goes only with --import-afd FILE");
  }
  // An empty --sync-time serial passes this check, since only whether the optional is set is
  // tested.
  if (cmd.dry_run && !cmd.sync_time)
    throw std::invalid_argument("--dry-run goes only with --sync-time");
  if (cmd.yes && !cmd.trust_clock)
    throw std::invalid_argument("--yes goes only with --trust-clock S");
  return cmd;
}

std::string CommandLineHelp(const std::string& program) {
  // The 60 s default named here is interval's initial value of 60000 ms.
  return "Usage: " + program +
         " [ACTION] [--interval SECONDS] [--verbose]\n"
         "\n"
         "Without an action the program runs as the service: a sync cycle every 60 s, the\n"
         "first 60 s after start. Only one copy runs at a time (Pontalis.lock beside the\n"
         "program). Switches start with \"/\", \"-\" or \"--\", in any case.\n"
         "\n"
         "Actions (one at most):\n"
         "  /INSTALL             register the service\n"
         "  /UNINSTALL           remove the service\n"
         "  /SILENT              with /INSTALL or /UNINSTALL: report nothing on the console\n"
         "  --once               run one cycle now and exit: 0 when every step succeeded,\n"
         "                       1 otherwise, 3 when another copy is running\n"
         "  --status             show every clock's state from the running service, or as\n"
         "                       last saved\n"
         "  --collect-now        ask the running service for a cycle now\n"
         "  --import-afd FILE [--serial S] [--accept-gaps]\n"
         "                       import an AFD file taken from the active clock with serial S\n"
         "                       (without --serial: the one the file's header names); an\n"
         "                       import that would leave NSRs the collection never asks for\n"
         "                       stores nothing unless --accept-gaps is given\n"
         "  --sync-time [S] [--dry-run]\n"
         "                       set the clock with serial S, or every active clock that is\n"
         "                       off by more than SYNC_TIME_MIN_S, to this computer's time;\n"
         "                       --dry-run lists each clock's drift and sets none\n"
         "  --trust-clock S [--yes]\n"
         "                       show the key the HTTPS clock with serial S now presents and,\n"
         "                       once confirmed (or with --yes), trust it from now on\n"
         "  --test-alert         send one test message on every alert channel (e-mail,\n"
         "                       webhook) and report each result\n"
         "  --page               print a one-time address that logs a browser into the page\n"
         "\n"
         "Options:\n"
         "  --interval SECONDS   time between the end of a cycle and the next (default 60)\n"
         "  --verbose            log the start and end of every cycle\n"
         "  --test-cycle-delay MS  test aid: lengthen every cycle by MS milliseconds\n"
         "  -h, --help, /?       show this text\n";
}

}  // namespace pontalis
