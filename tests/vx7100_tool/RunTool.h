// Runs the vx7100 program as a separate process in a given directory and
// collects what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vx7100test {

struct ToolRun {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// `arguments` follow the program name; each is passed as one argument.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::filesystem::path& cwd);

// The same under a pseudo-terminal, so the program's standard error is a
// terminal; everything it printed comes back in `out`. `available` is false
// where the platform offers no way to do it.
ToolRun RunToolOnTerminal(const std::vector<std::string>& arguments,
                          const std::filesystem::path& cwd, bool* available);

}  // namespace vx7100test
