#include <cstdlib>
#include <fstream>
#include <iterator>

#include "RunTool.h"

namespace vx7100test {
namespace {

// One cmd.exe word in double quotes (the tests pass no double quotes inside).
std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments, const std::filesystem::path& cwd) {
  const auto out = cwd / ".tool-out";
  const auto err = cwd / ".tool-err";
  std::string command = "cd /d " + Quote(cwd.string()) + " && " + Quote(VX7100_TOOL_PATH);
  for (const std::string& a : arguments) command += " " + Quote(a);
  command += " <NUL >" + Quote(out.string()) + " 2>" + Quote(err.string());
  ToolRun run;
  // cmd.exe drops the outer quotes of a line that starts with one.
  run.exit_code = std::system(("\"" + command + "\"").c_str());
  run.out = Slurp(out);
  run.err = Slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

ToolRun RunToolOnTerminal(const std::vector<std::string>&, const std::filesystem::path&,
                          bool* available) {
  *available = false;
  return {};
}

}  // namespace vx7100test
