#include "host/CommandLine.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace pontalis {
namespace {

// Longest accepted interval and test delay: one day.
constexpr double kMaxSeconds = 86400.0;

bool IsSwitch(const std::string& arg, const char* name) {
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  const std::string rest = arg.substr(1);
  const std::string want = name;
  if (rest.size() != want.size()) return false;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(rest[i])) != want[i]) return false;
  }
  return true;
}

double ParseNumber(const std::string& option, const std::string& text, double min, double max) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < min || value > max) {
    throw std::invalid_argument("invalid value for " + option + ": \"" + text + "\"");
  }
  return value;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cmd;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--once") {
      cmd.once = true;
    } else if (arg == "--verbose") {
      cmd.verbose = true;
    } else if (arg == "--help") {
      cmd.help = true;
    } else if (arg == "--interval") {
      const double seconds = ParseNumber(arg, value(), 0.001, kMaxSeconds);
      cmd.interval = std::chrono::milliseconds(std::llround(seconds * 1000));
    } else if (arg == "--test-cycle-delay") {
      const double ms = ParseNumber(arg, value(), 0, kMaxSeconds * 1000);
      cmd.test_cycle_delay = std::chrono::milliseconds(std::llround(ms));
    } else if (arg.rfind("--", 0) == 0) {
      throw std::invalid_argument("unknown option " + arg);
    } else if (IsSwitch(arg, "INSTALL")) {
      cmd.install = true;
    } else if (IsSwitch(arg, "UNINSTALL")) {
      cmd.uninstall = true;
    } else if (IsSwitch(arg, "SILENT")) {
      cmd.silent = true;
    }
  }
  return cmd;
}

std::string CommandLineHelp(const std::string& program) {
  return "Usage: " + program +
         " [/INSTALL | /UNINSTALL] [/SILENT] [--once] [--interval SECONDS] [--verbose]\n"
         "\n"
         "Without switches the program runs as the service: a sync cycle every 60 s, the\n"
         "first 60 s after start.\n"
         "\n"
         "  /INSTALL             register the service (\"-\" works in place of \"/\")\n"
         "  /UNINSTALL           remove the service\n"
         "  /SILENT              with /INSTALL or /UNINSTALL: report nothing on the console\n"
         "  --once               run one cycle now and exit\n"
         "  --interval SECONDS   time between the end of a cycle and the next (default 60)\n"
         "  --verbose            log the start and end of every cycle\n"
         "  --test-cycle-delay MS  test aid: lengthen every cycle by MS milliseconds\n"
         "  --help               show this text\n";
}

}  // namespace pontalis
