// Writers in other processes: POSIX only (fork).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "host/ServiceLog.h"

namespace pontalis {
namespace {

// Writers in threads and in other processes, all at once: every line arrives
// whole, exactly once.
TEST(ServiceLog, ConcurrentWritersLoseNoLine) {
  TempDir dir;
  const std::string path = dir.File("Pontalis.log");
  // 2 processes and 3 threads each writing 150 lines must leave 750 distinct messages in the file.
  constexpr int kLinesEach = 150;
  constexpr int kProcesses = 2;
  constexpr int kThreads = 3;

  std::vector<pid_t> children;
  // Children are forked before any writer thread exists, so each child copies only the main
  // thread.
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Any exception in the child becomes exit status 1, which the parent checks below; _exit
    // leaves without running the parent's copied test teardown.
    if (pid == 0) {
      int status = 0;
      try {
        ServiceLog log(path);
        for (int i = 0; i < kLinesEach; ++i)
          log.GeraLog("Info", "p" + std::to_string(p) + "-" + std::to_string(i));
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread opens its own ServiceLog on the same path, so all writers meet only at the file.
    threads.emplace_back([&path, t] {
      ServiceLog log(path);
      for (int i = 0; i < kLinesEach; ++i)
        log.GeraLog("Erro", "t" + std::to_string(t) + "-" + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::set<std::string> seen;
  // A line is an eight-character time, then "Level : message"; a repeated message or a line
  // missing the separator fails here.
  for (const auto& line : CrLfLines(ReadAll(path))) {
    ASSERT_GE(line.size(), 8u);
    const std::string rest = line.substr(8);
    const auto sep = rest.find(" : ");
    ASSERT_NE(sep, std::string::npos) << line;
    EXPECT_TRUE(seen.insert(rest.substr(sep + 3)).second) << "duplicate " << line;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>((kProcesses + kThreads) * kLinesEach));
  // Besides the total, the last line of each process and the first line of each thread must be
  // present.
  for (int p = 0; p < kProcesses; ++p)
    EXPECT_TRUE(seen.count("p" + std::to_string(p) + "-" + std::to_string(kLinesEach - 1)));
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(seen.count("t" + std::to_string(t) + "-0"));
}

}  // namespace
}  // namespace pontalis
