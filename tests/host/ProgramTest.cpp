// Runs the real Pontalis executable, copied into a temp dir per test so each
// test has its own Pontalis.log, and follows it through its log, its exit
// status, its output and the notify socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kWaitLimit = 15s;

std::vector<std::string> LogLines(const TempDir& dir) {
  return CrLfLines(ReadAll(dir.File("Pontalis.log")), /*whole=*/false);
}

// The line without its "hh:mm:ss" prefix.
std::string Body(const std::string& line) { return line.size() >= 8 ? line.substr(8) : line; }

size_t Count(const std::vector<std::string>& lines, const std::string& body) {
  size_t n = 0;
  for (const auto& l : lines) n += Body(l) == body ? 1 : 0;
  return n;
}

// The cycle lines of --verbose: "Debug : Ciclo iniciado em N ms" and
// "Debug : Ciclo concluído em N ms", as (started?, N).
std::vector<std::pair<bool, long>> CycleMarks(const std::vector<std::string>& lines) {
  static const std::string kStart = "Debug : Ciclo iniciado em ";
  static const std::string kEnd = "Debug : Ciclo concluído em ";
  std::vector<std::pair<bool, long>> marks;
  for (const auto& l : lines) {
    const std::string body = Body(l);
    if (body.rfind(kStart, 0) == 0) marks.emplace_back(true, std::stol(body.substr(kStart.size())));
    if (body.rfind(kEnd, 0) == 0) marks.emplace_back(false, std::stol(body.substr(kEnd.size())));
  }
  return marks;
}

size_t CompletedCycles(const TempDir& dir) {
  size_t n = 0;
  for (const auto& [started, ms] : CycleMarks(LogLines(dir))) n += started ? 0 : 1;
  return n;
}

bool WaitFor(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool WaitForLine(const TempDir& dir, const std::string& body) {
  return WaitFor([&] { return Count(LogLines(dir), body) > 0; });
}

// The program copied into `dir`, started with `args` and extra environment
// entries ("NAME=value"); stdout goes to "<dir>/stdout".
class Program {
 public:
  Program(const TempDir& dir, const std::vector<std::string>& args,
          const std::vector<std::string>& env = {})
      : dir_(dir) {
    const fs::path exe = dir.path() / "Pontalis";
    if (!fs::exists(exe)) {
      fs::copy_file(PONTALIS_EXE, exe);
      if (std::string(VEXOR_LIB).size() > 0) {
        fs::copy_file(VEXOR_LIB, dir.path() / fs::path(VEXOR_LIB).filename());
      }
    }
    std::vector<std::string> argv_s{exe.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0 && std::strncmp(*e, "PONTALIS_", 9) != 0) {
        env_s.emplace_back(*e);
      }
    }
    env_s.insert(env_s.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir.File("stdout");
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    spawned_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~Program() {
    if (spawned_ && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool spawned() const { return spawned_; }
  void Signal(int sig) { ::kill(pid_, sig); }

  // Exit status, or -1 when the program did not end in time (it is killed).
  int Wait() {
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Stdout() const { return ReadAll(dir_.File("stdout")); }

 private:
  const TempDir& dir_;
  pid_t pid_ = 0;
  bool spawned_ = false;
  bool exited_ = false;
};

// Every cycle that started has ended before the next one started, and the
// next one started at least one interval after the previous one ended.
void ExpectSequentialCycles(const std::vector<std::pair<bool, long>>& marks, long interval_ms) {
  ASSERT_FALSE(marks.empty());
  for (size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(marks[i].first, i % 2 == 0) << "cycle lines out of turn at " << i;
    // Stamps are whole milliseconds, so one may read 1 ms short.
    if (i % 2 == 0 && i > 0) {
      EXPECT_GE(marks[i].second - marks[i - 1].second, interval_ms - 1);
    }
  }
  EXPECT_FALSE(marks.back().first) << "the last cycle did not finish";
}

TEST(Program, CyclesNeverOverlapAndRestartOneIntervalAfterTheyEnd) {
  TempDir dir;
  // Each cycle takes longer than the interval: a timer left running during
  // the cycle would start the next one at once.
  Program program(dir, {"--interval", "0.15", "--verbose", "--test-cycle-delay", "250"});
  ASSERT_TRUE(program.spawned());
  ASSERT_TRUE(WaitFor([&] { return CompletedCycles(dir) >= 3; }));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);

  const auto lines = LogLines(dir);
  const auto marks = CycleMarks(lines);
  ExpectSequentialCycles(marks, 150);
  EXPECT_GE(marks.front().second, 149) << "the first cycle starts one interval after start";
  EXPECT_EQ(Count(lines, "Info : Serviço Executado, Timer Ligado!"), 1u);
}

// A datagram socket bound in the test's dir that collects notify messages.
class NotifyListener {
 public:
  explicit NotifyListener(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~NotifyListener() { ::close(fd_); }
  bool bound() const { return bound_; }
  std::vector<std::string> Drain() {
    std::vector<std::string> out;
    char buf[512];
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof(buf), MSG_DONTWAIT)) >= 0;) {
      out.emplace_back(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
  bool bound_;
};

TEST(Program, PauseKeepsCyclesRunningAndContinueLogsLowerCaseInfo) {
  TempDir dir;
  const std::string socket_path = dir.File("notify");
  NotifyListener listener(socket_path);
  ASSERT_TRUE(listener.bound());
  Program program(dir, {"--interval", "0.1", "--verbose"}, {"NOTIFY_SOCKET=" + socket_path});
  ASSERT_TRUE(program.spawned());
  ASSERT_TRUE(WaitForLine(dir, "Info : Serviço Executado, Timer Ligado!"));

  program.Signal(SIGUSR1);
  ASSERT_TRUE(WaitForLine(dir, "Info : Serviço Pausado"));
  // Cycles go on while paused: two more finish after the pause line.
  ASSERT_TRUE(WaitFor([&] {
    const auto lines = LogLines(dir);
    size_t after_pause = 0;
    bool paused = false;
    for (const auto& l : lines) {
      paused |= Body(l) == "Info : Serviço Pausado";
      if (paused && Body(l).rfind("Debug : Ciclo concluído", 0) == 0) ++after_pause;
    }
    return after_pause >= 2;
  }));

  program.Signal(SIGUSR2);
  ASSERT_TRUE(WaitForLine(dir, "info : Serviço reiniciado"));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);

  const auto lines = LogLines(dir);
  EXPECT_EQ(Count(lines, "Info : Serviço Executado, Timer Ligado!"), 1u);
  ExpectSequentialCycles(CycleMarks(lines), 100);

  // The statuses in order: running, pause, continue, stop.
  const std::vector<std::string> expected = {"READY=1\nSTATUS=Running", "STATUS=Paused",
                                             "READY=1\nSTATUS=Running", "STOPPING=1"};
  size_t next = 0;
  for (const auto& message : listener.Drain()) {
    if (next < expected.size() && message.rfind(expected[next], 0) == 0) ++next;
  }
  EXPECT_EQ(next, expected.size())
      << "missing notify message: " << expected[std::min(next, expected.size() - 1)];
}

TEST(Program, StopDuringACycleLetsTheCycleFinish) {
  TempDir dir;
  Program program(dir, {"--interval", "0.05", "--verbose", "--test-cycle-delay", "800"});
  ASSERT_TRUE(program.spawned());
  ASSERT_TRUE(WaitFor([&] { return !CycleMarks(LogLines(dir)).empty(); }));
  program.Signal(SIGTERM);
  ASSERT_EQ(CompletedCycles(dir), 0u) << "the stop did not reach the cycle in time";
  EXPECT_EQ(program.Wait(), 0);
  ExpectSequentialCycles(CycleMarks(LogLines(dir)), 50);
  EXPECT_GE(CompletedCycles(dir), 1u);
}

TEST(Program, OnceRunsOneCycleAndExits) {
  TempDir dir;
  Program program(dir, {"--once", "--verbose"});
  ASSERT_TRUE(program.spawned());
  EXPECT_EQ(program.Wait(), 0);
  const auto lines = LogLines(dir);
  EXPECT_EQ(CycleMarks(lines).size(), 2u);
  EXPECT_EQ(Count(lines, "Info : Serviço Executado, Timer Ligado!"), 0u);
}

TEST(Program, InstallAndUninstallInAScratchUnitDirectory) {
  TempDir dir;
  const fs::path units = dir.path() / "units";
  fs::create_directory(units);
  const std::string env = "PONTALIS_UNIT_DIR=" + units.string();
  const fs::path unit = units / "Pontalis.service";

  {
    Program install(dir, {"/INSTALL", "/SILENT"}, {env});
    ASSERT_EQ(install.Wait(), 0);
    EXPECT_EQ(install.Stdout(), "") << "SILENT shows nothing";
  }
  const std::string text = ReadAll(unit.string());
  EXPECT_NE(text.find("ExecStart=\"" + (dir.path() / "Pontalis").string() + "\"\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(Body(LogLines(dir).back()), "Info : Serviço instalado");

  {
    Program uninstall(dir, {"-uninstall"}, {env});
    ASSERT_EQ(uninstall.Wait(), 0);
    EXPECT_EQ(uninstall.Stdout(), "Service uninstalled successfully\n");
  }
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_EQ(Body(LogLines(dir).back()), "Info : Serviço desinstalado.");

  {
    Program again(dir, {"-uninstall"}, {env});
    EXPECT_EQ(again.Wait(), 1);
    EXPECT_EQ(
        again.Stdout(),
        "Service \"Pontalis\" failed to uninstall with error: \"No such file or directory\"\n");
  }
  {
    Program broken(dir, {"/install"}, {"PONTALIS_UNIT_DIR=" + dir.File("missing")});
    EXPECT_EQ(broken.Wait(), 1);
    EXPECT_EQ(broken.Stdout(),
              "Service \"Pontalis\" failed to install with error: \"No such file or directory\"\n");
  }
  EXPECT_EQ(Count(LogLines(dir), "Info : Serviço instalado"), 1u) << "no log line for a failure";
}

}  // namespace
