// The operator's view of the real program: the endpoint of a running
// service against live and dead simulated clocks, the alerts, collect-now,
// --status with and without a running service, and the token rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "ServiceRig.h"
#include "base/InstanceName.h"

namespace status_test {
namespace {

// Serials of the simulated clocks, kept in these constants as they stand.
constexpr const char* kLive = "00071000000000001";
constexpr const char* kDead = "00071000000000002";
constexpr const char* kMoved = "00071000000000003";  // its address answers as another clock

// With no newline, find returns npos and substr keeps the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(StatusProgram, LiveAndDeadClocksThroughTheEndpointTheAlertsAndStatus) {
  ServiceRig rig;
  // An offline limit of 2 lets the dead clock turn offline within the three cycles waited for
  // below.
  rig.extra_env = {"PONTALIS_OFFLINE_AFTER=2"};
  vxsim::Simulator& live = rig.AddSimulator(kLive);
  live.GeneratePunches(12);
  rig.AddClock(1, kLive, "127.0.0.1", live.Port());
  // A free datagram port with nothing bound to it, so the clock registered there never answers.
  const uint16_t dead_port = FreeLoopbackPort(SOCK_DGRAM);
  rig.AddClock(1, kDead, "127.0.0.1", dead_port);
  // This simulator answers at kMoved's registered port with a different serial, which produces
  // serial_mismatch.
  vxsim::Simulator& impostor = rig.AddSimulator("00071000000000009");
  rig.AddClock(1, kMoved, "127.0.0.1", impostor.Port());

  rig.StartService({"--interval", "0.5"});
  ASSERT_TRUE(rig.WaitForEndpoint());
  ASSERT_TRUE(rig.WaitForCycles(3));

  Json status = rig.Status();
  EXPECT_EQ(status["service"]["state"], "running");
  EXPECT_TRUE(status["last_cycle"].is_object());
  EXPECT_EQ(status["last_cycle"]["result"], "errors");
  ASSERT_EQ(status["clocks"].size(), 3u);
  const Json* ok = ClockBySerial(status, kLive);
  const Json* off = ClockBySerial(status, kDead);
  const Json* moved = ClockBySerial(status, kMoved);
  ASSERT_TRUE(ok && off && moved);
  EXPECT_EQ((*moved)["state"], "mismatch");
  EXPECT_EQ((*moved)["reason"], "serial_mismatch");
  EXPECT_GE((*moved)["failed_in_row"].get<int>(), 2);
  EXPECT_EQ((*ok)["model"], "VX7100");
  EXPECT_EQ((*ok)["state"], "ok");
  // All 12 generated punches are imported and the highest NSR is 12, which matches the 12 rows
  // counted in REP_MOVIMENTACAO.
  EXPECT_EQ((*ok)["imported_since_start"], 12);
  EXPECT_EQ((*ok)["max_nsr"], 12);
  EXPECT_TRUE((*ok)["last_success"].is_string());
  EXPECT_EQ((*off)["state"], "offline");
  EXPECT_EQ((*off)["reason"], "no_answer");
  EXPECT_GE((*off)["failed_in_row"].get<int>(), 2);
  EXPECT_TRUE((*off)["last_success"].is_null());
  EXPECT_TRUE((*off)["last_error_time"].is_string());
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 12);

  // The metrics carry the instance name that InstanceName gives for an empty argument. The up
  // gauge is 1 for the live clock and 0 for the dead one.
  const std::string metrics = rig.Http("GET", "/metrics").body;
  EXPECT_NE(metrics.find("pontalis_clock_up{instance=\"" + pontalis::InstanceName("") +
                         "\",serial=\"" + std::string(kLive) + "\",model=\"VX7100\"} 1"),
            std::string::npos);
  EXPECT_NE(metrics.find("pontalis_clock_up{instance=\"" + pontalis::InstanceName("") +
                         "\",serial=\"" + std::string(kDead) + "\",model=\"VX7100\"} 0"),
            std::string::npos);
  EXPECT_NE(
      metrics.find("pontalis_punches_imported_total{instance=\"" + pontalis::InstanceName("") +
                   "\",serial=\"" + std::string(kLive) + "\"} 12"),
      std::string::npos);

  // --status reads the running service: one clock is not ok.
  std::string out;
  // --status exits with 1 while any clock is not ok.
  EXPECT_EQ(rig.Command({"--status"}, &out), 1);
  EXPECT_EQ(FirstLine(out), "serviço em execução");
  EXPECT_NE(out.find(kDead), std::string::npos);
  EXPECT_NE(out.find("offline (sem comunicação)"), std::string::npos);

  // The dead clock comes back: one line each way, however many cycles.
  const size_t before = rig.CompletedCycles();
  // Waiting two more cycles keeps the dead clock offline across several cycles before a simulator
  // starts on its old port.
  ASSERT_TRUE(rig.WaitForCycles(before + 2));
  rig.AddSimulator(kDead, dead_port);
  ASSERT_TRUE(WaitFor([&] { return (*ClockBySerial(rig.Status(), kDead))["state"] == "ok"; }));
  ASSERT_TRUE(rig.WaitForCycles(rig.CompletedCycles() + 2));
  EXPECT_EQ(rig.StopService(), 0);

  const Json saved = Json::parse(ReadAll(rig.dir.File("Pontalis.status.json")));
  EXPECT_EQ((*ClockBySerial(saved, kDead))["state"], "ok");
  // Scanning the whole log finds exactly one down line and one back line, however many cycles the
  // clock spent in each state.
  size_t down = 0, back = 0;
  for (const std::string& line : LogLines(rig.dir)) {
    const std::string body = Body(line);
    if (body.rfind(std::string("Erro : Relógio ") + kDead + " (127.0.0.1) sem comunicação desde ",
                   0) == 0) {
      ++down;
    }
    if (body == std::string("Info : Relógio ") + kDead + " (127.0.0.1) voltou a comunicar") ++back;
  }
  EXPECT_EQ(down, 1u);
  EXPECT_EQ(back, 1u);

  // Stopped: the saved status; the mismatched clock is still not ok.
  EXPECT_EQ(rig.Command({"--status"}, &out), 1);
  EXPECT_NE(out.find("mismatch (número de série diferente) desde "), std::string::npos) << out;
  EXPECT_EQ(FirstLine(out).rfind("serviço parado; situação gravada em ", 0), 0u) << out;
  // The first line is the fixed prefix followed by a time of exactly 19 characters.
  EXPECT_EQ(FirstLine(out).size(), std::string("serviço parado; situação gravada em ").size() + 19);
}

// After a restart, the clocks the saved status names as not answering start
// after the live one in the first cycle already, as in every later cycle.
TEST(StatusProgram, ClocksSilentBeforeARestartStartAfterTheLiveOne) {
  constexpr const char* kDead2 = "00071000000000004";
  ServiceRig rig;
  // Two workers and two dead clocks registered first: in the first run, the dead clocks take both
  // workers before the live one starts.
  rig.extra_env = {"PONTALIS_COLLECT_WORKERS=2"};
  rig.AddClock(1, kDead, "127.0.0.1", FreeLoopbackPort(SOCK_DGRAM));
  rig.AddClock(1, kDead2, "127.0.0.1", FreeLoopbackPort(SOCK_DGRAM));
  vxsim::Simulator& live = rig.AddSimulator(kLive);
  live.GeneratePunches(5);
  rig.AddClock(1, kLive, "127.0.0.1", live.Port());

  // Each call runs one cycle and then stops the service, which saves the status. The log is
  // removed so that the next call sees only its own lines. The result is true when the live
  // clock's line comes before either dead clock's line.
  const auto first_cycle_order = [&] {
    rig.StartService({"--interval", "0.5"});
    EXPECT_TRUE(rig.WaitForCycles(1));
    EXPECT_EQ(rig.StopService(), 0);
    std::vector<std::string> bodies;
    for (const std::string& line : LogLines(rig.dir)) bodies.push_back(Body(line));
    std::filesystem::remove(rig.dir.File("Pontalis.log"));
    // Returns bodies.size() when the text is absent, which the EXPECT_LT checks then catch.
    const auto at = [&](const std::string& text) {
      for (size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i].find(text) != std::string::npos) return i;
      return bodies.size();
    };
    const size_t live_started = at(std::string("série:  ") + kLive);
    const size_t first_dead = std::min(at(std::string("Número de Série: ") + kDead),
                                       at(std::string("Número de Série: ") + kDead2));
    EXPECT_LT(live_started, bodies.size());
    EXPECT_LT(first_dead, bodies.size());
    return live_started < first_dead;
  };
  EXPECT_FALSE(first_cycle_order()) << "two dead clocks first in the query take both workers";
  // The second run reads the status saved by the first and puts the clocks known to be silent
  // after the live one.
  EXPECT_TRUE(first_cycle_order()) << "after the restart the live clock goes first";
  // The second run imports no punches again; the total stays at 5.
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 5);
}

TEST(StatusProgram, StatusWithoutServiceOrFile) {
  ServiceRig rig;
  std::string out;
  EXPECT_EQ(rig.Command({"--status"}, &out), 1);
  EXPECT_EQ(FirstLine(out), "serviço parado; nenhuma situação gravada");
  // --collect-now exits with 3 when no service is running.
  EXPECT_EQ(rig.Command({"--collect-now"}, &out), 3);
}

// An import of a pipe or a device is refused at once by the command, which
// reads the file itself: the service never sees it. An import or a time
// setting runs between cycles without starting one; only collect-now does.
TEST(StatusProgram, ImportsNeitherHoldTheServiceNorStartACycle) {
  ServiceRig rig;
  vxsim::Simulator& live = rig.AddSimulator(kLive);
  rig.AddClock(1, kLive, "127.0.0.1", live.Port());
  // A one-hour interval keeps the timer from starting a cycle during the test.
  rig.StartService({"--interval", "3600"});
  ASSERT_TRUE(rig.WaitForEndpoint());
  const std::string pipe = rig.dir.File("stick.txt");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(rig.dir.File("folder"));
  // A pipe, /dev/zero and a folder are each refused by the command with exit 1. The 10s limit
  // bounds the command in case it blocks on the pipe.
  for (const std::string& source : {pipe, std::string("/dev/zero"), rig.dir.File("folder")}) {
    std::string out;
    EXPECT_EQ(rig.Command({"--import-afd", source, "--serial", kLive}, &out, 10s), 1) << source;
    EXPECT_NE(ReadAll(rig.dir.File("stderr")).find("não é um arquivo comum"), std::string::npos)
        << source;
  }

  // A single AFD line, which becomes the one row counted below.
  std::ofstream(rig.dir.File("a.txt")) << "000000001|3|20062024|0801|012345678901\r\n";
  std::string out;
  EXPECT_EQ(rig.Command({"--import-afd", rig.dir.File("a.txt"), "--serial", kLive}, &out), 0)
      << out;
  EXPECT_EQ(rig.Command({"--sync-time", kLive}, &out), 0) << out;
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 1);
  // After two quiet seconds there are still no completed cycles and last_cycle is null.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(rig.CompletedCycles(), 0u) << "an import or time setting started a cycle";
  EXPECT_EQ(rig.Status()["last_cycle"], nullptr);

  EXPECT_EQ(rig.Command({"--collect-now"}, &out), 0) << out;
  EXPECT_TRUE(rig.WaitForCycles(1));
}

TEST(StatusProgram, CollectNowStartsOneCycleAndRefusesASecondWhileItRuns) {
  ServiceRig rig;
  vxsim::Simulator& live = rig.AddSimulator(kLive);
  rig.AddClock(1, kLive, "127.0.0.1", live.Port());
  // --test-cycle-delay stretches the cycle so that the second request arrives while the first
  // cycle is still running.
  rig.StartService({"--interval", "3600", "--test-cycle-delay", "2000"});
  ASSERT_TRUE(rig.WaitForEndpoint());
  EXPECT_EQ(rig.CompletedCycles(), 0u);

  EXPECT_EQ(rig.Http("POST", "/api/collect", "{}").status, 202);
  const auto busy = rig.Http("POST", "/api/collect", "{}");
  // The busy reply names the start of the running cycle. --collect-now then exits with 0 and
  // reports that start instead of starting a cycle.
  EXPECT_EQ(busy.status, 409);
  const std::string started = Json::parse(busy.body)["cycle_started"];
  std::string out;
  EXPECT_EQ(rig.Command({"--collect-now"}, &out), 0);
  EXPECT_EQ(out.rfind("coleta em andamento desde ", 0), 0u) << out;

  ASSERT_TRUE(rig.WaitForCycles(1));
  const Json status = rig.Status();
  // The cycle reported as busy is the same one that completed.
  EXPECT_EQ(status["last_cycle"]["started"], started);
  EXPECT_EQ(status["last_cycle"]["result"], "ok");
  EXPECT_TRUE(status["service"]["cycle_running_since"].is_null());
  // The timer is re-armed from the end of that cycle: the next one is an
  // interval after it.
  const auto ended = pontalis::status::ParseIsoUtc(status["last_cycle"]["ended"]);
  const auto next = pontalis::status::ParseIsoUtc(status["service"]["next_cycle"]);
  ASSERT_TRUE(ended && next);
  // Allows two seconds of slack between the recorded end and the re-armed timer.
  EXPECT_NEAR(std::chrono::duration<double>(*next - *ended).count(), 3600, 2);

  EXPECT_EQ(rig.Command({"--collect-now"}, &out), 0);
  EXPECT_EQ(out, "coleta iniciada\n");
  ASSERT_TRUE(rig.WaitForCycles(2));
  EXPECT_EQ(rig.CompletedCycles(), 2u);
}

// The endpoint always needs a credential: the install's own token, or
// STATUS_TOKEN in its place. An address outside loopback is then allowed.
TEST(StatusProgram, TokenRules) {
  {
    ServiceRig rig;
    rig.extra_env = {"PONTALIS_STATUS_ADDRESS=0.0.0.0:" + std::to_string(rig.endpoint_port)};
    rig.StartService({"--interval", "3600"});
    ASSERT_TRUE(rig.WaitForEndpoint());
    // An empty token is refused with 401 even without a configured token; the rig's default
    // credential is accepted.
    EXPECT_EQ(rig.Http("GET", "/api/status", {}, "").status, 401);
    EXPECT_EQ(rig.Http("GET", "/api/status").status, 200);
  }
  {
    ServiceRig rig;
    rig.extra_env = {"PONTALIS_STATUS_ADDRESS=0.0.0.0:" + std::to_string(rig.endpoint_port),
                     "PONTALIS_STATUS_TOKEN=t0k3n-set-by-the-administrator"};
    rig.StartService({"--interval", "3600"});
    // Http throws while the endpoint is not yet accepting, so the wait treats a throw as not
    // ready.
    ASSERT_TRUE(WaitFor([&] {
      try {
        return rig.Http("GET", "/api/status", {}, "t0k3n-set-by-the-administrator").status == 200;
      } catch (const std::exception&) {
        return false;
      }
    }));
    EXPECT_EQ(rig.Http("GET", "/", {}, "wrong").status, 200) << "the login form";
    EXPECT_EQ(rig.Http("GET", "/api/status", {}, "wrong").status, 401);
    // The rig's default credential, read from the install, is refused once the setting is present.
    EXPECT_EQ(rig.Http("GET", "/api/status").status, 401) << "the setting replaces the file's";
    // The commands carry the token from the same settings.
    std::string out;
    // Exit 0 shows the command reached the running service with the configured token.
    EXPECT_EQ(rig.Command({"--status"}, &out), 0);
    EXPECT_EQ(FirstLine(out), "serviço em execução");
  }
}

// A datagram socket in the test's dir standing in for systemd's.
class NotifySocket {
 public:
  // addr is zeroed and strncpy copies at most one byte less than sun_path, so the path stays
  // terminated. A bind failure, such as a path that already exists, is kept in bound_.
  explicit NotifySocket(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~NotifySocket() { ::close(fd_); }
  bool bound() const { return bound_; }
  void Collect(std::vector<std::string>& into) {
    char buf[512];
    // MSG_DONTWAIT drains every queued datagram and stops at the first recv that returns −1. Each
    // datagram becomes one string of at most 512 bytes.
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof(buf), MSG_DONTWAIT)) >= 0;) {
      into.emplace_back(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool bound_;
};

TEST(StatusProgram, SystemdStatusTextAfterEachCycleAndPausedState) {
  ServiceRig rig;
  vxsim::Simulator& live = rig.AddSimulator(kLive);
  live.GeneratePunches(7);
  rig.AddClock(1, kLive, "127.0.0.1", live.Port());
  rig.AddClock(1, kDead, "127.0.0.1", FreeLoopbackPort(SOCK_DGRAM));
  // The socket is bound before the service starts, so no notification sent at start is lost.
  const std::string socket_path = rig.dir.File("notify");
  NotifySocket notify(socket_path);
  ASSERT_TRUE(notify.bound());
  // An offline limit of 1 puts the dead clock offline after the single cycle, which the expected
  // text counts as 1 without communication.
  rig.extra_env = {"NOTIFY_SOCKET=" + socket_path, "PONTALIS_OFFLINE_AFTER=1"};
  rig.StartService({"--interval", "3600"});
  ASSERT_TRUE(rig.WaitForEndpoint());
  ASSERT_EQ(rig.Http("POST", "/api/collect", "{}").status, 202);
  std::vector<std::string> messages;
  // The status text expects 7 marks from the live clock's 7 generated punches.
  const std::string expected = "STATUS=2 relógios, 1 sem comunicação, 7 marcações na última coleta";
  EXPECT_TRUE(WaitFor([&] {
    notify.Collect(messages);
    return std::find(messages.begin(), messages.end(), expected) != messages.end();
  })) << (messages.empty() ? "" : messages.back());

  // SIGUSR2 is expected to bring the state back to running.
  rig.service->Signal(SIGUSR1);  // pause: cycles go on, the state says so
  EXPECT_TRUE(WaitFor([&] { return rig.Status()["service"]["state"] == "paused"; }));
  rig.service->Signal(SIGUSR2);
  EXPECT_TRUE(WaitFor([&] { return rig.Status()["service"]["state"] == "running"; }));
}

}  // namespace
}  // namespace status_test
