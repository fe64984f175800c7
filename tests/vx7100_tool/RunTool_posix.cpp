/*
 * Runs the tool at VX7100_TOOL_PATH through the shell with std::system, after a cd into the
 * requested directory. Standard input comes from /dev/null, and standard output and standard error
 * go to hidden files in that directory, which are read back and then deleted. The terminal variant
 * wraps the same command line in script, so the tool writes to a pseudo-terminal, and both streams
 * arrive merged in one file.
 */
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "RunTool.h"

namespace vx7100test {
namespace {

// One shell word: the text in single quotes, its own single quotes escaped.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // Each embedded quote closes the word, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// std::system returns a wait status; a tool that did not exit normally, for example one killed by
// a signal, is reported as -1.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string command = Quote(VX7100_TOOL_PATH);
  for (const std::string& a : arguments) command += " " + Quote(a);
  return command;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments, const std::filesystem::path& cwd) {
  const auto out = cwd / ".tool-out";
  const auto err = cwd / ".tool-err";
  const std::string command = "cd " + Quote(cwd.string()) + " && " + CommandLine(arguments) +
                              " </dev/null >" + Quote(out.string()) + " 2>" + Quote(err.string());
  ToolRun run;
  run.exit_code = ExitCode(std::system(command.c_str()));
  run.out = Slurp(out);
  run.err = Slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

ToolRun RunToolOnTerminal(const std::vector<std::string>& arguments,
                          const std::filesystem::path& cwd, bool* available) {
  *available = std::system("command -v script >/dev/null 2>&1") == 0;
  ToolRun run;
  if (!*available) return run;
  const auto out = cwd / ".tool-tty";
  // util-linux script(1) runs the command with a pseudo-terminal as its
  // standard streams and copies what it wrote.
  const std::string command = "cd " + Quote(cwd.string()) + " && script -qec " +
                              Quote(CommandLine(arguments)) + " /dev/null </dev/null >" +
                              Quote(out.string()) + " 2>&1";
  run.exit_code = ExitCode(std::system(command.c_str()));
  run.out = Slurp(out);
  std::filesystem::remove(out);
  return run;
}

}  // namespace vx7100test
