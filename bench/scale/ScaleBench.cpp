// One instance over 1,000 clocks: ten collection cycles (SincronizarRegistroPto)
// over 1,000 VX7100 clocks on loopback, served by one vx7100-sim process
// (--clocks 1000 --silent 50), 950 of them with 20 punches each and 50 that
// never answer, into a SQLite file, with COLLECT_WORKERS=32 (or the
// variable's value) and the device library's default 10 s reply time-out.
//
// Reports per cycle: its time, the clocks collected, the stored punches, the
// RSS after it and the peaks of RSS, open descriptors and threads of this
// process (sampled every 20 ms). Target: every cycle under 30 s; RSS flat
// from the second cycle on.
//
//   bench_scale [cycles]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CollectionRig.h"

// Declared here so that posix_spawn can hand the vx7100-sim child this process's environment.
extern char** environ;

namespace pontalis::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// These counts are also passed to vx7100-sim as --clocks, --silent and --punches, so the target
// below expects kClocks - kSilent = 950 clocks to be collected.
constexpr int kClocks = 1000;
constexpr int kSilent = 50;
constexpr int kPunches = 20;
constexpr int kReplyTimeoutS = 10;  // the device library's default
constexpr const char* kFirstSerial = "00071000000010000";

// Overwrites the end of kFirstSerial with 10000 + i. For example, i = 0 gives kFirstSerial itself,
// and i = 999 gives "00071000000010999"; the tail stays five digits while i < 90000.
std::string Serial(int i) {
  std::string serial = kFirstSerial;
  const std::string tail = std::to_string(10000 + i);
  serial.replace(serial.size() - tail.size(), tail.size(), tail);
  return serial;
}

// A number from a /proc/self/status line such as "Threads:\t12".
long StatusValue(const std::string& key) {
  // Rereads the whole file on every call. A line like "VmRSS:\t  5120 kB" yields 5120, because
  // atol skips the tab and spaces and stops at " kB". A key that is not present gives -1.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

// Counts the entries of /proc/self/fd, which include the descriptor the iterator itself holds
// open. If the directory cannot be read, the count stops where it is, which may be 0.
long OpenDescriptors() {
  long n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    ++n;
  }
  return n;
}

// Peaks of this process while a cycle runs.
class Sampler {
 public:
  // The thread starts in the initializer list. stop_ is declared before thread_, so it is already
  // false when Run begins. The destructor joins, so sampling ends when the object leaves scope.
  Sampler() : thread_([this] { Run(); }) {}
  ~Sampler() {
    stop_ = true;
    thread_.join();
  }
  long peak_rss_kb = 0;
  long peak_fds = 0;
  long peak_threads = 0;

 private:
  void Run() {
    while (!stop_) {
      // Readings are taken every 20 ms, so shorter spikes can be missed. A -1 reading never lowers
      // a peak, since the peaks start at 0.
      peak_rss_kb = std::max(peak_rss_kb, StatusValue("VmRSS"));
      peak_fds = std::max(peak_fds, OpenDescriptors());
      peak_threads = std::max(peak_threads, StatusValue("Threads"));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The vx7100-sim process serving every clock; stopped with the object.
class SimProcess {
 public:
  // Makes up to 8 attempts, each with a random first port in 20000..49999, so the 1,000 ports end
  // at most at 50999. A failed attempt is stopped so that its child is not left running, and the
  // constructor throws once every attempt has failed.
  explicit SimProcess(const fs::path& dir) {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 8 && pid_ == 0; ++attempt) {
      first_port_ = 20000 + static_cast<int>(random() % 30000);
      if (!Start(dir)) Stop();
    }
    if (pid_ == 0) throw std::runtime_error("vx7100-sim did not start");
  }
  ~SimProcess() { Stop(); }
  int first_port() const { return first_port_; }

 private:
  bool Start(const fs::path& dir) {
    const std::string out = (dir / "sim.out").string();
    // Removes the previous attempt's output so that its "serving on" lines are not counted again.
    fs::remove(out);
    std::vector<std::string> args = {VX7100_SIM_EXE,
                                     "--clocks",
                                     std::to_string(kClocks),
                                     "--silent",
                                     std::to_string(kSilent),
                                     "--first-port",
                                     std::to_string(first_port_),
                                     "--serial",
                                     kFirstSerial,
                                     "--punches",
                                     std::to_string(kPunches),
                                     "--quiet",
                                     "--no-console"};
    std::vector<char*> argv;
    // Points into args, which must outlive posix_spawn; std::string::data() gives a writable char*
    // here.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Standard input comes from /dev/null, standard output goes to sim.out, and standard error is
    // duplicated onto it, so readiness lines and errors land in the one file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn uses VX7100_SIM_EXE as a path and does not search PATH.
    const int rc = posix_spawn(&pid_, VX7100_SIM_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = 0;
      return false;
    }
    // Reads the whole file again every 50 ms until it holds exactly kClocks "serving on" lines. On
    // a 60 s time-out it returns false with pid_ still set, so the constructor's Stop ends the
    // child.
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
      std::ifstream in(out);
      std::string line;
      int serving = 0;
      while (std::getline(in, line)) serving += line.find("serving on") != std::string::npos;
      if (serving == kClocks) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;  // a port was taken: another range
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // SIGTERM is followed by a blocking wait that reaps the child. Resetting pid_ makes a second
  // call, such as the one from the destructor, do nothing.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  pid_t pid_ = 0;
  int first_port_ = 0;
};

}  // namespace
}  // namespace pontalis::test

int main(int argc, char** argv) {
  using namespace pontalis::test;
  // A missing count gives 10 cycles, and a non-numeric or negative count gives 1.
  const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const char* env_workers = std::getenv("COLLECT_WORKERS");
  const int workers = env_workers != nullptr ? std::max(1, std::atoi(env_workers)) : 32;

  // The rig is constructed before the simulator, whose output goes into the rig's directory. Being
  // declared later, sim is destroyed first, so the simulator stops before the rig goes away.
  CollectionRig rig(workers);
  rig.SetReplyTimeout(kReplyTimeoutS);
  SimProcess sim(rig.dir.path());
  for (int i = 0; i < kClocks; ++i) {
    // Clock i is polled on first_port + i, the port range that vx7100-sim was told to serve from
    // --first-port.
    rig.AddClock(1, Serial(i), "127.0.0.1", std::to_string(sim.first_port() + i));
  }
  std::printf("scale: %d VX7100 clocks on loopback (%d silent, %d punches each on the others), "
              "COLLECT_WORKERS=%d, reply time-out %d s, SQLite\n",
              kClocks, kSilent, kPunches, workers, kReplyTimeoutS);
  std::printf("before: RSS %ld kB, %ld descriptors, %ld threads\n", StatusValue("VmRSS"),
              OpenDescriptors(), StatusValue("Threads"));
  std::printf("%5s %9s %9s %9s %9s %12s %12s %9s %9s\n", "cycle", "time_s", "collected",
              "no_answer", "stored", "rss_after_kB", "peak_rss_kB", "peak_fds", "peak_thr");
  bool all_met = true;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    pontalis::CollectionOutcome outcome;
    double seconds = 0;
    long peak_rss = 0, peak_fds = 0, peak_threads = 0;
    {
      Sampler sampler;
      const auto start = Clock::now();
      outcome = rig.dm.SincronizarRegistroPto();
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      peak_rss = sampler.peak_rss_kb;
      peak_fds = sampler.peak_fds;
      peak_threads = sampler.peak_threads;
    }
    int collected = 0, no_answer = 0;
    for (const auto& clock : outcome.clocks) {
      collected += clock.collected ? 1 : 0;
      no_answer += clock.failure == pontalis::ClockFailure::kNoAnswer ? 1 : 0;
    }
    // The rig keeps every log line in memory; the service writes them out.
    rig.log.Clear();
    long long stored = 0;
    for (const auto& [serial, count] : rig.CountBySerial()) stored += count;
    // Once one cycle misses, all_met stays false for the rest of the run.
    all_met = all_met && seconds < 30 && collected == kClocks - kSilent;
    std::printf("%5d %9.2f %9d %9d %9lld %12ld %12ld %9ld %9ld\n", cycle, seconds, collected,
                no_answer, stored, StatusValue("VmRSS"), peak_rss, peak_fds, peak_threads);
    std::fflush(stdout);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux, ru_maxrss is in kilobytes.
  std::printf("peak RSS of the process: %ld kB; CPU user %.1f s, system %.1f s\n",
              usage.ru_maxrss, usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
              usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6);
  std::printf("target (every cycle < 30 s, all live clocks collected): %s\n",
              all_met ? "met" : "MISSED");
  return all_met ? 0 : 1;
}
