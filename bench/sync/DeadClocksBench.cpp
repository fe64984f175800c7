// Dead clocks in one collection step: SincronizarRegistroPto over 8 VX7100
// simulators that never answer, 4 HTTPS clocks that accept the connection and
// then say nothing, and 1 live VX7100 simulator with 1,000 punches, into a
// SQLite file, with COLLECT_WORKERS at its default.
//
// Baseline from the same run: the step with the one mute HTTPS clock alone.
// Targets: step / one mute clock <= 1.3; live punches stored within 2 s.
//
// Time-outs are shortened so a run takes seconds: device-library reply
// time-out 2 s (default 10 s), REST request time-out and waiting budget 3 s
// (defaults 30 s and 10 s). The ratio does not depend on them: every dead
// clock costs its own time-out, and with enough workers they overlap.
//
//   bench_dead_clocks [--sequential]   (also time COLLECT_WORKERS=1)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CollectionRig.h"
#include "Simulator.h"
#include "sync/db/Connection.h"

namespace pontalis::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSilentVx = 8;
constexpr int kMuteHttps = 4;
constexpr int kLivePunches = 1000;
constexpr int kReplyTimeoutS = 2;
constexpr int kRestTimeoutMs = 3000;
constexpr const char* kLiveSerie = "VX-LIVE";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Watches the database from a connection of its own and notes when the live
// clock's punches are all stored.
class StoredWatch {
 public:
  StoredWatch(const std::string& connection_string, Clock::time_point start, long long rows)
      : start_(start),
        rows_(rows),
        thread_([this, connection_string] { Watch(connection_string); }) {}
  ~StoredWatch() { Stop(); }
  StoredWatch(const StoredWatch&) = delete;
  StoredWatch& operator=(const StoredWatch&) = delete;

  // Seconds from the start until they were stored; negative when never.
  double Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_ ? Seconds(stored_at_ - start_) : -1;
  }

 private:
  void Watch(const std::string& connection_string) {
    db::Connection connection;
    connection.SetConnectionString(connection_string);
    // Asks once more after Stop: the punches may have arrived since the
    // last look.
    for (bool last = false; !last;) {
      last = stop_;
      try {
        const db::ResultSet rows = connection.Execute(
            std::string("SELECT COUNT(*) FROM REP_MOVIMENTACAO WHERE NUMERO_SERIE = '") +
            kLiveSerie + "'");
        if (rows.rows.at(0).at(0).AsInteger() >= rows_) {
          stored_at_ = Clock::now();
          seen_ = true;
          return;
        }
      } catch (const std::exception&) {
        // Busy while the importer writes: ask again.
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  Clock::time_point start_;
  long long rows_;
  Clock::time_point stored_at_;
  std::atomic<bool> stop_{false};
  bool seen_ = false;
  std::thread thread_;
};

struct StepTimes {
  double step_s = 0;
  double live_stored_s = -1;
  bool complete = false;
};

// Steps over the clocks; `with_dead` adds the dead ones and the live one,
// which gets kLivePunches new punches before every step.
std::vector<StepTimes> RunSteps(int workers, bool with_dead, int steps) {
  CollectionRig rig(workers);
  rig.SetReplyTimeout(kReplyTimeoutS);
  rig.rest_timeout_ms = kRestTimeoutMs;
  std::vector<std::unique_ptr<MuteListener>> mute;
  std::vector<std::unique_ptr<vxsim::Simulator>> silent;
  vxsim::Config live_config;
  live_config.serial_number = kLiveSerie;
  vxsim::Simulator live(live_config);
  live.GenerateUsers(50);

  const int mute_count = with_dead ? kMuteHttps : 1;
  for (int i = 0; i < mute_count; ++i) {
    mute.push_back(std::make_unique<MuteListener>());
    rig.AddClock(3, "ID-MUTE-" + std::to_string(i), mute.back()->Address(), "443");
  }
  if (with_dead) {
    for (int i = 0; i < kSilentVx; ++i) {
      vxsim::Config config;
      config.serial_number = "VX-SILENT-" + std::to_string(i);
      silent.push_back(std::make_unique<vxsim::Simulator>(config));
      silent.back()->AddFault(vxsim::FaultRule{});  // ignores every request
      rig.AddClock(1, config.serial_number, "127.0.0.1", std::to_string(silent.back()->Start()));
    }
    // Last in the query: a sequential step reaches it after every dead clock.
    rig.AddClock(1, kLiveSerie, "127.0.0.1", std::to_string(live.Start()));
  }

  std::vector<StepTimes> all;
  for (int step = 1; step <= steps; ++step) {
    live.GeneratePunches(kLivePunches);
    StepTimes times;
    const auto start = Clock::now();
    std::unique_ptr<StoredWatch> watch;
    if (with_dead) {
      watch = std::make_unique<StoredWatch>(rig.dm.Conexao.ConnectionString(), start,
                                            step * kLivePunches);
    }
    const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();
    times.step_s = Seconds(Clock::now() - start);
    if (watch) times.live_stored_s = watch->Stop();
    times.complete =
        outcome.ok && (!with_dead || rig.CountBySerial()[kLiveSerie] == step * kLivePunches);
    all.push_back(times);
  }
  return all;
}

}  // namespace
}  // namespace pontalis::test

int main(int argc, char** argv) {
  using namespace pontalis::test;
  const bool sequential = argc > 1 && std::strcmp(argv[1], "--sequential") == 0;
  const int workers = pontalis::Settings{}.collect_workers;

  std::printf("dead clocks: %d silent VX7100, %d mute HTTPS, 1 live VX7100 with %d punches\n",
              kSilentVx, kMuteHttps, kLivePunches);
  std::printf("time-outs: device reply %d s, REST %d ms (shortened for the bench)\n",
              kReplyTimeoutS, kRestTimeoutMs);
  const double alone = RunSteps(workers, false, 1).front().step_s;
  std::printf("one mute HTTPS clock alone:          %7.2f s\n", alone);
  const std::vector<StepTimes> steps = RunSteps(workers, true, 2);
  bool complete = true;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const StepTimes& t = steps[i];
    complete = complete && t.complete;
    std::printf("%s step, COLLECT_WORKERS=%d%s\n",
                i == 0 ? "first" : "next (dead clocks known, started last)", workers,
                t.complete ? "" : "  (INCOMPLETE: live punches missing)");
    std::printf("  step time:                         %7.2f s\n", t.step_s);
    std::printf("  step / one mute clock:             %7.2f     target <= 1.3: %s\n",
                t.step_s / alone, t.step_s / alone <= 1.3 ? "met" : "MISSED");
    std::printf("  live clock's punches stored after: %7.2f s   target < 2 s: %s\n",
                t.live_stored_s, t.live_stored_s >= 0 && t.live_stored_s < 2 ? "met" : "MISSED");
  }
  if (sequential) {
    const StepTimes one = RunSteps(1, true, 1).front();
    std::printf(
        "step with COLLECT_WORKERS=1:         %7.2f s (%.2f x one mute clock), live "
        "stored after %.2f s\n",
        one.step_s, one.step_s / alone, one.live_stored_s);
  }
  return complete ? 0 : 1;
}
