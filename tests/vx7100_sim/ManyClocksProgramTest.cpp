// The vx7100-sim program serving several clocks: ports, serials, dead
// clocks and the session log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RawClient.h"

// posix_spawn needs the environment passed in explicitly, so the child gets the test's own
// variables.
extern char** environ;

namespace vxsim_test {
namespace {

namespace fs = std::filesystem;

// The file is read again in full on every call, so polling sees all output written so far.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SimulatorProgram, ServesManyClocksAndLogsTheirSessions) {
  // The directory name includes the pid, so concurrent test runs do not share output or log files.
  const fs::path dir = fs::temp_directory_path() / ("vx7100-sim-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "out.txt";
  const fs::path sessions = dir / "sessions.txt";
  std::mt19937 random(std::random_device{}());
  pid_t pid = 0;
  int first_port = 0;
  // A range of three free ports: another one when a port is taken.
  for (int attempt = 0; attempt < 8 && pid == 0; ++attempt) {
    // The first port is in 20000–59999, so the three ports first_port to first_port + 2 stay
    // within the valid port range.
    first_port = 20000 + static_cast<int>(random() % 40000);
    std::vector<std::string> args = {VX7100_SIM_EXE,
                                     "--clocks",
                                     "3",
                                     "--silent",
                                     "1",
                                     "--first-port",
                                     std::to_string(first_port),
                                     "--serial",
                                     "00071000000000098",
                                     "--session-log",
                                     sessions.string(),
                                     "--quiet",
                                     "--no-console"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdout goes to out.txt, truncated for each attempt. Stderr becomes a copy of stdout, so all
    // of the program's messages land in the file that is polled.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawn(&pid, VX7100_SIM_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool serving = false;
    while (!serving && std::chrono::steady_clock::now() < until) {
      const std::string text = ReadAll(out);
      // The program counts as ready once its output names the third clock's port followed by a
      // space.
      serving = text.find(":" + std::to_string(first_port + 2) + " ") != std::string::npos;
      int status = 0;
      // The child exited before serving, so this attempt is dropped and the loop tries new ports.
      if (!serving && waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child that is still running but never announced the port is killed and reaped before the
    // next attempt.
    if (!serving && pid != 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = 0;
    }
  }
  ASSERT_NE(pid, 0) << ReadAll(out);
  const std::string text = ReadAll(out);
  // The expected output pairs serial ...099 with the second clock, as the session log check below
  // confirms.
  EXPECT_NE(text.find("serial 00071000000000099"), std::string::npos) << text;
  EXPECT_NE(text.find("serial 00071000000000100"), std::string::npos) << text;

  // One full open and close on the second clock produces exactly one session log record.
  RawClient second(static_cast<uint16_t>(first_port + 1));
  EXPECT_TRUE(second.Open());
  const uint16_t session = second.session_id;
  EXPECT_TRUE(second.Close());
  RawClient dead(static_cast<uint16_t>(first_port + 2));
  // With --silent 1 the last clock never answers, so Connect gives 0 after 300 ms.
  EXPECT_EQ(dead.Connect(300), 0) << "the last clock is silent";

  // On SIGTERM the program must exit normally with status 0.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream log(ReadAll(sessions));
  std::string serial;
  long long id = 0, start = 0, end = 0;
  // Each record is whitespace-separated: serial, session id, start and end.
  ASSERT_TRUE(log >> serial >> id >> start >> end) << ReadAll(sessions);
  EXPECT_EQ(serial, "00071000000000099");
  EXPECT_EQ(id, session);
  EXPECT_GT(start, 0);
  EXPECT_LE(start, end);
  // No other record may follow, because only the second clock ever opened a session.
  EXPECT_FALSE(log >> serial) << "one session, on one clock";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vxsim_test
