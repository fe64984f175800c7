// How fast punches travel from a clock into an AFD file, and what it costs
// in memory, against the bare cost of moving the same bytes over loopback UDP.
//
//   bench_afd_export --benchmark_counters_tabular=true
#include <Vexor7100.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Simulator.h"
#include "TempDir.h"

namespace {

constexpr std::size_t kPunchSize = 21;
constexpr std::size_t kDataBuffer = 1024;

long PeakRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void ExportPunches(benchmark::State& state) {
  const auto punches = static_cast<std::size_t>(state.range(0));
  vexor::test::TempDir work;
  vexor::test::ScopedCwd cwd(work.path());
  vxsim::Config config;
  config.traffic_limit = 16;  // the clock's own record of the traffic is not what is measured
  vxsim::Simulator sim(config);
  const std::string port = std::to_string(sim.Start());
  sim.GeneratePunches(punches);
  const std::string dir = work.str() + "/out";
  std::filesystem::create_directory(dir);

  const long rss_before = PeakRssKb();
  std::size_t lines = 0;
  for (auto _ : state) {
    const int result = VX7100_ExportaAFDRegistro3("127.0.0.1", "0", port.c_str(), 0, dir.c_str());
    if (result != VX7100_OK) {
      state.SkipWithError("export failed");
      break;
    }
    state.PauseTiming();
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
      lines = std::filesystem::file_size(file.path()) / 39;  // 38 characters and a line feed
      std::filesystem::remove(file.path());
    }
    state.ResumeTiming();
  }
  if (lines != punches) state.SkipWithError("the file lacks punches");
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(punches),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_kb"] = static_cast<double>(PeakRssKb());
  state.counters["rss_growth_kb"] = static_cast<double>(PeakRssKb() - rss_before);
}
BENCHMARK(ExportPunches)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same stream (4 leading bytes and the punches) in 1024-byte datagrams,
// sent on loopback to a socket that a second thread drains.
void BareUdp(benchmark::State& state) {
  const auto punches = static_cast<std::size_t>(state.range(0));
  const std::size_t bytes = 4 + punches * kPunchSize;
  const std::vector<char> payload(kDataBuffer, 'x');

  const int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
  int buffer = 4 * 1024 * 1024;
  ::setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len);
  timeval wait{0, 200000};
  ::setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  std::size_t lost = 0;
  for (auto _ : state) {
    std::atomic<std::size_t> received{0};
    std::thread reader([&] {
      char in[2000];
      while (received < bytes) {
        const ssize_t n = ::recv(rx, in, sizeof in, 0);
        if (n <= 0) break;  // silence: the rest was lost
        received += static_cast<std::size_t>(n);
      }
    });
    for (std::size_t sent = 0; sent < bytes; sent += kDataBuffer) {
      const std::size_t n = std::min(kDataBuffer, bytes - sent);
      ::sendto(tx, payload.data(), n, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    reader.join();
    lost += bytes - std::min(bytes, received.load());
  }
  ::close(rx);
  ::close(tx);
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(punches),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lost_bytes"] = static_cast<double>(lost);
}
BENCHMARK(BareUdp)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the counters of every run so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      for (const auto& [name, counter] : run.counters) {
        values_[run.benchmark_name() + " " + name] = counter.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Value(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> values_;
};

// Export speed against bare UDP moving the same bytes, and peak memory from 10,000 to 100,000
// records, with their targets.
void PrintRatios(const RatioReporter& r) {
  for (const char* n : {"10000", "100000"}) {
    const double exported = r.Value(std::string("ExportPunches/") + n + "/real_time records/s");
    const double bare = r.Value(std::string("BareUdp/") + n + "/real_time records/s");
    if (exported > 0 && bare > 0) {
      std::printf("export %s records: %.2fM records/s = %.1f%% of bare UDP (target >= 30%%)\n", n,
                  exported / 1e6, 100.0 * exported / bare);
    }
  }
  const double small = r.Value("ExportPunches/10000/real_time rss_growth_kb");
  const double large = r.Value("ExportPunches/100000/real_time rss_growth_kb");
  std::printf(
      "memory growth while exporting: %.0f KB at 10,000, %.0f KB at 100,000 records "
      "(target: flat)\n",
      small, large);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintRatios(reporter);
  return 0;
}
