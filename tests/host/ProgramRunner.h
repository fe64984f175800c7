// Runs the real Pontalis executable, copied into a temp dir per test so each
// test has its own Pontalis.log, lock file and databases, and follows it
// through its log, its exit status and its output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

extern char** environ;

namespace program_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr auto kWaitLimit = 15s;

inline std::vector<std::string> LogLines(const TempDir& dir) {
  return CrLfLines(ReadAll(dir.File("Pontalis.log")), /*whole=*/false);
}

// The line without its "hh:mm:ss" prefix.
inline std::string Body(const std::string& line) {
  return line.size() >= 8 ? line.substr(8) : line;
}

inline size_t Count(const std::vector<std::string>& lines, const std::string& body) {
  size_t n = 0;
  for (const auto& l : lines) n += Body(l) == body ? 1 : 0;
  return n;
}

inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = kWaitLimit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

inline bool WaitForLine(const TempDir& dir, const std::string& body) {
  return WaitFor([&] { return Count(LogLines(dir), body) > 0; });
}

// Copies the program, and the device library when there is one, into `dir`.
inline fs::path InstallProgram(const TempDir& dir) {
  const fs::path exe = dir.path() / "Pontalis";
  if (!fs::exists(exe)) {
    fs::copy_file(PONTALIS_EXE, exe);
    if (std::string(VEXOR_LIB).size() > 0) {
      fs::copy_file(VEXOR_LIB, dir.path() / fs::path(VEXOR_LIB).filename());
    }
  }
  return exe;
}

struct ProgramOptions {
  std::vector<std::string> env;  // extra "NAME=value" entries
  std::string cwd;               // working directory to start in; empty: the test's
  std::string stdout_path;       // where stdout goes; empty: "<dir>/stdout"
  // Words put before the program (e.g. setpriv to run it as another account).
  std::vector<std::string> prefix;
};

inline ProgramOptions Env(std::vector<std::string> env) {
  ProgramOptions options;
  options.env = std::move(env);
  return options;
}

// The program copied into `dir`, started with `args`; stderr goes to
// "<dir>/stderr".
class Program {
 public:
  Program(const TempDir& dir, const std::vector<std::string>& args, ProgramOptions options = {})
      : dir_(dir),
        stdout_path_(options.stdout_path.empty() ? dir.File("stdout") : options.stdout_path) {
    const fs::path exe = InstallProgram(dir);
    std::vector<std::string> argv_s = options.prefix;
    argv_s.push_back(exe.string());
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0 && std::strncmp(*e, "PONTALIS_", 9) != 0 &&
          std::strncmp(*e, "VARZO_", 6) != 0) {
        env_s.emplace_back(*e);
      }
    }
    env_s.insert(env_s.end(), options.env.begin(), options.env.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = dir.File("stderr");
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    spawned_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~Program() {
    if (spawned_ && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool spawned() const { return spawned_; }
  pid_t pid() const { return pid_; }
  void Signal(int sig) { ::kill(pid_, sig); }

  // Exit status (128 + signal for a signal), or -1 when the program did not
  // end within `limit` (it is killed).
  int Wait(std::chrono::milliseconds limit = kWaitLimit) {
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Stdout() const { return ReadAll(stdout_path_); }
  std::string Stderr() const { return ReadAll(dir_.File("stderr")); }

 private:
  const TempDir& dir_;
  std::string stdout_path_;
  pid_t pid_ = 0;
  bool spawned_ = false;
  bool exited_ = false;
};

}  // namespace program_test
