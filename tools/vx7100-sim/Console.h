// Commands a person types into a running vx7100-sim, one per line.
#pragma once

#include <string>

#include "Simulator.h"

namespace vxsim {

// The help text of the console commands.
std::string ConsoleHelp();

// Carries out one console line on the simulator and returns the text to
// show. Sets quit for "quit"/"exit".
std::string RunConsoleCommand(Simulator& sim, const std::string& line, bool& quit);

}  // namespace vxsim
