#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace pontalis {

// The program's command line. The service switches "INSTALL", "UNINSTALL"
// and "SILENT" are introduced by "/" or "-" and matched without regard to
// case; other words are ignored. On top of them, for operators and tests:
//   --once              run one cycle at once and exit
//   --interval SECONDS  cycle interval (default 60; fractions allowed)
//   --verbose           log the start and end of every cycle
//   --test-cycle-delay MS   test aid: every cycle takes MS longer
//   --help
struct CommandLine {
  bool install = false;
  bool uninstall = false;
  bool silent = false;
  bool once = false;
  bool verbose = false;
  bool help = false;
  std::chrono::milliseconds interval{60000};
  std::chrono::milliseconds test_cycle_delay{0};
};

// Throws std::invalid_argument for an unknown "--" option or a bad value.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The help text of the options above.
std::string CommandLineHelp(const std::string& program);

}  // namespace pontalis
