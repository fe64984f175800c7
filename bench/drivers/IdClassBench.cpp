// iDClass driver against the simulator over loopback.
//   DeadClock/<kind>: one registration against a clock that refuses the
//     connection, never completes the TCP handshake, or never completes the
//     TLS handshake, with the default connect time-out (5 s) and the REST
//     helper's retry: the bound is 2 x (5 s + 1 s) = 12 s per call.
//   LargeAfd: the AFD download of 2,000,000 punch records into a file; the
//     counter peak_rss_mb is the process's peak resident memory after it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>
#include <string>

#include "IdClassSimulator.h"
#include "StalledListener.h"
#include "drivers/ControlIdIdClass.h"
#include "drivers/RestPadrao.h"

namespace pontalis {
namespace {

class QuietLog : public LogSink {
 public:
  void GeraLog(const std::string&, const std::string&) override {}
};

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void DeadClock(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  std::unique_ptr<idsim::StalledListener> stalled;
  std::string address = "127.0.0.1:1";  // nothing listens on port 1: refused
  if (kind == 1) {
    stalled = std::make_unique<idsim::StalledListener>(idsim::StalledListener::Stage::kTcp);
    address = stalled->Address();
  } else if (kind == 2) {
    stalled = std::make_unique<idsim::StalledListener>(idsim::StalledListener::Stage::kTls);
    address = stalled->Address();
  }
  QuietLog log;
  TRestPadrao rest;
  IdClassSettings settings;
  settings.waiting_ms = 0;
  for (auto _ : state) {
    TControl_Id_IdClass driver(rest, log, settings);
    benchmark::DoNotOptimize(driver.Control_Id_IdClass_CadastrarEmpregado(
        address, "1", "42", "Ana", "123456", "012345678901", "", "IDCLASS"));
  }
}
BENCHMARK(DeadClock)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgNames({"refused0_notcp1_notls2"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void LargeAfd(benchmark::State& state) {
  idsim::IdClassSimulator clock;
  clock.AddPunches(2'000'000, idsim::DateTime{2024, 1, 3, 0, 0}, 10000000000);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("bench-idclass-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  QuietLog log;
  TRestPadrao rest;
  IdClassSettings settings;
  settings.waiting_ms = 0;
  for (auto _ : state) {
    TControl_Id_IdClass driver(rest, log, settings);
    if (driver.Control_Id_IdClass_ExportaAFDRegistro3(clock.Address(), "1", dir.string()) != 1)
      state.SkipWithError("download failed");
  }
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) bytes += entry.file_size();
  state.counters["afd_mb"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_mb"] = PeakRssMb();
  std::filesystem::remove_all(dir);
}
BENCHMARK(LargeAfd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace pontalis

BENCHMARK_MAIN();
