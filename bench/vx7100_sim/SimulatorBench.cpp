// How fast the simulated clock serves a 100,000-punch AFD export: 20
// sessions of one 5000-record batch each, read by a bare client on loopback.
#include <benchmark/benchmark.h>

#include "RawClient.h"
#include "Simulator.h"

namespace {

constexpr size_t kPunches = 100000;

void BM_Serve100kPunches(benchmark::State& state) {
  vxsim::Config config;
  config.traffic_limit = 0;  // serving, not recording, is measured
  vxsim::Simulator sim(config);
  sim.GeneratePunches(kPunches);
  vxsim_test::RawClient client(sim.Start());
  size_t records = 0;
  for (auto _ : state) {
    uint32_t next = 1;
    while (next <= kPunches) {
      if (!client.Open()) {
        state.SkipWithError("connect failed");
        return;
      }
      const auto batch = client.ReadBatch(53, next);
      if (!batch.ok || batch.stream.size() < 4 + 21) {
        state.SkipWithError("batch failed");
        return;
      }
      const size_t n = (batch.stream.size() - 4) / 21;
      records += n;
      next += static_cast<uint32_t>(n);
      client.Close();
    }
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Serve100kPunches)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
