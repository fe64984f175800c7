// Calls that run at the same time on several threads, against several
// clocks, share only the library's log files: every export is complete and
// every log line is whole.
#include <regex>
#include <thread>

#include "ApiFixture.h"

namespace vexor::api_test {
namespace {

constexpr std::size_t kClocks = 4;
constexpr std::size_t kThreadsPerClock = 3;
constexpr std::size_t kCallsPerThread = 4;
constexpr std::size_t kPunches = 6000;  // two batches per export

TEST(ConcurrentCalls, ExportsAreCompleteAndLogLinesWhole) {
  test::TempDir work;
  test::ScopedCwd cwd(work.path());
  // Debug mode: the packet log of every call goes to the one daily transport log as well.
  test::WriteFile(work.path() / "Vexor7100.ini", "DEBUG=SIM\nTIMEOUT=5\n");

  std::vector<std::unique_ptr<vxsim::Simulator>> clocks;
  std::vector<std::string> ports;
  for (std::size_t i = 0; i < kClocks; ++i) {
    vxsim::Config config;
    config.serial_number = "0007100000000000" + std::to_string(i);
    config.traffic_limit = 0;
    clocks.push_back(std::make_unique<vxsim::Simulator>(config));
    ports.push_back(std::to_string(clocks.back()->Start()));
    clocks.back()->GeneratePunches(kPunches);
  }

  struct Worker {
    test::TempDir out;
    std::vector<int> results;
  };
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kClocks * kThreadsPerClock; ++i) {
    workers.push_back(std::make_unique<Worker>());
    Worker& w = *workers.back();
    const std::string port = ports[i % kClocks];
    threads.emplace_back([&w, port] {
      for (std::size_t call = 0; call < kCallsPerThread; ++call) {
        const test::TempDir dir;
        w.results.push_back(
            VX7100_ExportaAFDRegistro3(kIp, kKey, port.c_str(), 0, dir.str().c_str()));
        // Each export's file, counted and moved to the worker's directory.
        for (const auto& name : dir.Files()) {
          std::filesystem::rename(dir.path() / name,
                                  w.out.path() / (std::to_string(call) + "_" + name));
        }
      }
    });
  }
  for (auto& t : threads) t.join();

  for (std::size_t i = 0; i < workers.size(); ++i) {
    SCOPED_TRACE("thread " + std::to_string(i));
    const Worker& w = *workers[i];
    EXPECT_EQ(w.results, std::vector<int>(kCallsPerThread, VX7100_OK));
    const auto files = w.out.Files();
    ASSERT_EQ(files.size(), kCallsPerThread);
    for (const auto& name : files) {
      EXPECT_NE(name.find("REG3_0007100000000000" + std::to_string(i % kClocks) + "_"),
                std::string::npos)
          << name;
      const std::string content = test::ReadFile(w.out.path() / name);
      EXPECT_EQ(content.size(), kPunches * 39) << name;  // 38 characters and a line feed each
    }
  }

  // Every line of every log begins with its own timestamp prefix and holds no other.
  const std::regex timestamp(R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] - )");
  std::size_t lines = 0;
  for (const auto& name : work.Files()) {
    if (name.find(".log") == std::string::npos) continue;
    const std::string content = test::ReadFile(work.path() / name);
    ASSERT_FALSE(content.empty()) << name;
    EXPECT_EQ(content.back(), '\n') << name;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line); ++lines) {
      const auto found = std::distance(std::sregex_iterator(line.begin(), line.end(), timestamp),
                                       std::sregex_iterator());
      ASSERT_EQ(found, 1) << name << ": " << line;
      ASSERT_EQ(line.rfind('[', 0), 0u) << name << ": " << line;
    }
  }
  EXPECT_GT(lines, kClocks * kThreadsPerClock * kCallsPerThread * 10);
}

}  // namespace
}  // namespace vexor::api_test
