// The real Pontalis executable as a process: cycles, service controls, the
// one-running-copy lock, the command line and a single cycle's interruption.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "ProgramRunner.h"

namespace {

using namespace program_test;

// The cycle lines of --verbose: "Debug : Ciclo iniciado aos N ms de execução"
// and "Debug : Ciclo concluído aos N ms de execução; duração D ms", as
// (started?, N).
std::vector<std::pair<bool, long>> CycleMarks(const std::vector<std::string>& lines) {
  static const std::string kStart = "Debug : Ciclo iniciado aos ";
  static const std::string kEnd = "Debug : Ciclo concluído aos ";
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

  // Each end line tells the cycle's own length: at least the 250 ms it was
  // held, and no more than the time between its own two lines.
  static const std::string kLength = "; duração ";
  size_t lengths = 0;
  long started_at = -1;
  for (const auto& l : lines) {
    const std::string body = Body(l);
    if (body.rfind("Debug : Ciclo iniciado aos ", 0) == 0) {
      started_at = std::stol(body.substr(27));
    } else if (const size_t at = body.find(kLength); at != std::string::npos) {
      const long length = std::stol(body.substr(at + kLength.size()));
      const long ended_at =
          std::stol(body.substr(std::string("Debug : Ciclo concluído aos ").size()));
      EXPECT_GE(length, 250) << body;
      EXPECT_LE(length, ended_at - started_at + 1) << body;
      ++lengths;
    }
  }
  EXPECT_GE(lengths, 3u);
}

// A datagram socket bound in the test's dir that collects notify messages
// as they come, as the service manager does: the socket's queue is short
// (net.unix.max_dgram_qlen, 10 here), and a sender blocks once it is full.
class NotifyListener {
 public:
  explicit NotifyListener(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (bound_) reader_ = std::thread([this] { Read(); });
  }
  ~NotifyListener() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
  }
  bool bound() const { return bound_; }
  std::vector<std::string> Drain() {
    std::lock_guard lock(mutex_);
    return std::move(messages_);
  }

 private:
  void Read() {
    char buf[512];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
      if (n < 0) continue;
      std::lock_guard lock(mutex_);
      messages_.emplace_back(buf, static_cast<size_t>(n));
    }
  }

  int fd_;
  bool bound_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> messages_;
  std::thread reader_;
};

TEST(Program, PauseKeepsCyclesRunningAndContinueLogsLowerCaseInfo) {
  TempDir dir;
  const std::string socket_path = dir.File("notify");
  NotifyListener listener(socket_path);
  ASSERT_TRUE(listener.bound());
  Program program(dir, {"--interval", "0.1", "--verbose"}, Env({"NOTIFY_SOCKET=" + socket_path}));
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

TEST(Program, OnceWithoutADatabaseRunsOneCycleAndSaysWhatFailed) {
  TempDir dir;
  // No connection library beside the program: the database is not reached.
  Program program(dir, {"--once", "--verbose"});
  ASSERT_TRUE(program.spawned());
  EXPECT_EQ(program.Wait(), 1);
  const auto lines = LogLines(dir);
  EXPECT_EQ(CycleMarks(lines).size(), 2u);
  EXPECT_EQ(Count(lines, "Info : Serviço Executado, Timer Ligado!"), 0u);
  EXPECT_EQ(program.Stderr(), "Pontalis: banco de dados não conectado (detalhes em " +
                                  dir.File("Pontalis.log") + ")\n");
  EXPECT_EQ(program.Stdout(), "") << "not a terminal: no location line";
}

// What the service writes holds employees' data: started from a shell whose
// umask lets every account read new files, it still makes them for its own
// account and group only.
TEST(Program, FilesItWritesAreClosedToOtherAccounts) {
  TempDir dir;
  const mode_t before = ::umask(022);
  Program program(dir, {"--once"});
  ::umask(before);
  ASSERT_TRUE(program.spawned());
  program.Wait();
  int checked = 0;
  for (const char* name : {"Pontalis.log", "Pontalis.status.json", "Pontalis.history.json"}) {
    struct stat st {};
    if (::stat(dir.File(name).c_str(), &st) != 0) continue;
    ++checked;
    EXPECT_EQ(st.st_mode & 07, 0u) << name << " mode " << std::oct << (st.st_mode & 0777);
  }
  EXPECT_GE(checked, 1) << "the log at least is written";
}

// A unit that runs another program (another install's) is never replaced;
// one of this program is.
TEST(Program, InstallRefusesAUnitOfAnotherProgram) {
  TempDir dir;
  const fs::path units = dir.path() / "units";
  fs::create_directory(units);
  const std::string env = "PONTALIS_UNIT_DIR=" + units.string();
  const fs::path unit = units / "Pontalis.service";
  const std::string foreign = "[Service]\nType=notify\nExecStart=\"/opt/other install/Pontalis\"\n";
  std::ofstream(unit) << foreign;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/INSTALL"}, std::vector<std::string>{"/INSTALL", "/SILENT"}}) {
    Program install(dir, args, Env({env}));
    EXPECT_EQ(install.Wait(), 2) << args.back();
    EXPECT_NE((install.Stdout() + install.Stderr())
                  .find("já está registrado para outro programa (/opt/other install/Pontalis)"),
              std::string::npos)
        << install.Stdout() << install.Stderr();
    EXPECT_EQ(ReadAll(unit.string()), foreign) << "the other install's unit was replaced";
  }
  std::ofstream(unit) << "[Service]\nExecStart=\"" + (dir.path() / "Pontalis").string() + "\"\n";
  Program again(dir, {"/INSTALL", "/SILENT"}, Env({env}));
  EXPECT_EQ(again.Wait(), 0);
  EXPECT_NE(ReadAll(unit.string()).find("Type=notify"), std::string::npos);
}

TEST(Program, InstallAndUninstallInAScratchUnitDirectory) {
  TempDir dir;
  const fs::path units = dir.path() / "units";
  fs::create_directory(units);
  const std::string env = "PONTALIS_UNIT_DIR=" + units.string();
  const fs::path unit = units / "Pontalis.service";

  {
    Program install(dir, {"/INSTALL", "/SILENT"}, Env({env}));
    ASSERT_EQ(install.Wait(), 0);
    EXPECT_EQ(install.Stdout(), "") << "SILENT shows nothing";
  }
  const std::string text = ReadAll(unit.string());
  EXPECT_NE(text.find("ExecStart=\"" + (dir.path() / "Pontalis").string() + "\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("WorkingDirectory=" + dir.path().string() + "\n"), std::string::npos) << text;
  EXPECT_EQ(Body(LogLines(dir).back()), "Info : Serviço instalado");

  {
    Program uninstall(dir, {"-uninstall"}, Env({env}));
    ASSERT_EQ(uninstall.Wait(), 0);
    EXPECT_EQ(uninstall.Stdout(), "Service uninstalled successfully\n");
  }
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_EQ(Body(LogLines(dir).back()), "Info : Serviço desinstalado.");

  // Failures go to stderr and name the path.
  {
    Program again(dir, {"--UNINSTALL"}, Env({env}));
    EXPECT_EQ(again.Wait(), 1);
    EXPECT_EQ(again.Stdout(), "");
    EXPECT_EQ(again.Stderr(), "Service \"Pontalis\" failed to uninstall with error: \"" +
                                  unit.string() + ": No such file or directory\"\n");
  }
  {
    const std::string missing = dir.File("missing");
    Program broken(dir, {"/install"}, Env({"PONTALIS_UNIT_DIR=" + missing}));
    EXPECT_EQ(broken.Wait(), 1);
    EXPECT_EQ(broken.Stderr(), "Service \"Pontalis\" failed to install with error: \"" + missing +
                                   "/Pontalis.service: No such file or directory\"\n");
  }
  EXPECT_EQ(Count(LogLines(dir), "Info : Serviço instalado"), 1u) << "no log line for a failure";
}

// The help on request goes to stdout; anything not understood prints the
// reason and the help on stderr and exits 2, before any work.
TEST(Program, CommandLineRefusesWhatItDoesNotUnderstand) {
  TempDir dir;
  for (const char* help : {"-h", "--help", "/?"}) {
    Program program(dir, {help});
    EXPECT_EQ(program.Wait(), 0) << help;
    EXPECT_NE(program.Stdout().find("Usage: "), std::string::npos) << help;
  }
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"/INSTALL", "/UNINSTALL"}, "/INSTALL and /UNINSTALL cannot be used together"},
      {{"--once", "--status"}, "--once and --status cannot be used together"},
      {{"--bogus"}, "unknown switch --bogus"},
      {{"start"}, "unexpected argument \"start\""},
  };
  for (const auto& c : cases) {
    Program program(dir, c.args);
    EXPECT_EQ(program.Wait(), 2) << c.reason;
    EXPECT_EQ(program.Stdout(), "");
    EXPECT_EQ(program.Stderr().rfind(std::string("Pontalis: ") + c.reason + "\n", 0), 0u)
        << program.Stderr();
    EXPECT_NE(program.Stderr().find("Usage: "), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir.File("Pontalis.log"))) << "no work was started";
}

// The program works in its data folder whatever folder it was started from:
// the program's folder unless DATA_DIRECTORY (Pontalis.ini beside the
// program, or the environment) names another; its log and lock go there and
// the program's folder gets nothing.
TEST(Program, WorksInItsDataFolder) {
  TempDir elsewhere;
  TempDir other;
  struct Case {
    const char* ini;  // Pontalis.ini beside the program; empty: none
    std::vector<std::string> env;
    fs::path (*data)(const TempDir& dir, const TempDir& other);
  } cases[] = {
      {"", {}, [](const TempDir& dir, const TempDir&) { return dir.path(); }},
      {"DATA_DIRECTORY=dados/novos\n",
       {},
       [](const TempDir& dir, const TempDir&) { return dir.path() / "dados" / "novos"; }},
      {"DATA_DIRECTORY=dados\n",
       {"PONTALIS_DATA_DIRECTORY=" + other.path().string()},
       [](const TempDir&, const TempDir& other) { return other.path(); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (*c.ini != '\0') std::ofstream(dir.File("Pontalis.ini")) << c.ini;
    const fs::path data = c.data(dir, other);
    ProgramOptions options = Env(c.env);
    options.cwd = elsewhere.path().string();
    Program program(dir, {"--interval", "0.2"}, options);
    ASSERT_TRUE(program.spawned());
    const std::string log = (data / "Pontalis.log").string();
    ASSERT_TRUE(WaitFor([&] {
      return ReadAll(log).find("Info : Serviço Executado, Timer Ligado!") != std::string::npos;
    })) << c.ini;
    const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(program.pid()) + "/cwd");
    EXPECT_EQ(cwd, fs::canonical(data)) << c.ini;
    EXPECT_EQ(std::stol(ReadAll((data / "Pontalis.lock").string())), program.pid()) << c.ini;
    // The first cycle (no database) leaves the status file and the work folder.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(data / "Pontalis.status.json"); })) << c.ini;
    EXPECT_TRUE(fs::is_directory(data / "ArquivoPonto")) << c.ini;
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << c.ini;
    if (data != dir.path()) {
      std::vector<std::string> written;
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "Pontalis" && name != "Pontalis.ini" && name != "stdout" && name != "stderr" &&
            name != "dados" && name != fs::path(VEXOR_LIB).filename().string()) {
          written.push_back(name);
        }
      }
      EXPECT_EQ(written, std::vector<std::string>{}) << "written into the program's folder";
    }
    for (const auto& entry : fs::directory_iterator(other.path())) fs::remove_all(entry.path());
  }
}

// At start the service says when the connection string or the operator's
// token can be read by every account; files kept private are not named.
TEST(Program, NamesSecretFilesEveryAccountCanRead) {
  TempDir dir;
  const std::string conexao = dir.File("Varzo_Con.ini");
  const std::string token = dir.File("Pontalis.token");
  struct Case {
    fs::perms mode;
    size_t lines;
  } cases[] = {{fs::perms(0644), 1}, {fs::perms(0640), 0}, {fs::perms(0600), 0}};
  for (const auto& c : cases) {
    fs::remove(dir.File("Pontalis.log"));
    for (const std::string& path : {conexao, token}) {
      std::ofstream(path) << "segredo\n";
      fs::permissions(path, c.mode);
    }
    Program program(dir, {"--once"});
    EXPECT_EQ(program.Wait(), 1) << "no database";
    const auto lines = LogLines(dir);
    for (const std::string& path : {conexao, token}) {
      size_t named = 0;
      for (const auto& line : lines) {
        named +=
            Body(line).rfind("Erro : O arquivo " + path + " pode ser lido por qualquer", 0) == 0;
      }
      EXPECT_EQ(named, c.lines) << path << " mode " << std::oct << static_cast<int>(c.mode);
    }
  }
}

// /INSTALL leaves the registration of another program alone and exits 2; its
// own registration, also reached through a link, it writes again.
TEST(Program, InstallKeepsTheUnitOfAnotherProgram) {
  TempDir dir;
  const fs::path units = dir.path() / "units";
  fs::create_directory(units);
  const std::string env = "PONTALIS_UNIT_DIR=" + units.string();
  const fs::path unit = units / "Pontalis.service";
  const fs::path program = InstallProgram(dir);
  fs::create_symlink(program, dir.path() / "link");

  struct Case {
    std::string exec_start;
    int status;
  } cases[] = {
      {"\"/opt/outro/Pontalis\"", 2},
      {"/opt/outro/Pontalis --once", 2},
      {"\"" + program.string() + "\"", 0},
      {(dir.path() / "link").string(), 0},
  };
  for (const auto& c : cases) {
    const std::string existing = "[Service]\nExecStart=" + c.exec_start + "\n";
    std::ofstream(unit) << existing;
    Program install(dir, {"/INSTALL"}, Env({env}));
    EXPECT_EQ(install.Wait(), c.status) << c.exec_start;
    if (c.status == 2) {
      EXPECT_EQ(ReadAll(unit.string()), existing) << "unchanged";
      EXPECT_EQ(install.Stderr(),
                "O serviço \"Pontalis\" já está registrado para outro programa "
                "(/opt/outro/Pontalis); nada foi alterado. Se aquela instalação não deve mais "
                "rodar, remova-a com o /UNINSTALL daquele programa e instale de novo.\n");
      EXPECT_EQ(Body(LogLines(dir).back()).rfind("Erro : O serviço \"Pontalis\" já está", 0), 0u);
    } else {
      EXPECT_NE(ReadAll(unit.string()).find("ExecStart=\"" + program.string() + "\"\n"),
                std::string::npos)
          << c.exec_start;
    }
  }
}

// Only one copy cycles: a second service or --once is refused with status 3
// and names the running copy; install, uninstall and help do not take the
// lock.
TEST(Program, SecondCopyIsRefusedWithStatus3) {
  TempDir dir;
  Program service(dir, {"--interval", "60"});
  ASSERT_TRUE(service.spawned());
  ASSERT_TRUE(WaitForLine(dir, "Info : Serviço Executado, Timer Ligado!"));
  EXPECT_EQ(std::stol(ReadAll(dir.File("Pontalis.lock"))), service.pid())
      << "the holder wrote its pid";

  const std::string refusal =
      "outro Pontalis está em execução (pid " + std::to_string(service.pid()) + ")";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--once"}, std::vector<std::string>{}}) {
    Program second(dir, args);
    EXPECT_EQ(second.Wait(), 3);
    EXPECT_EQ(second.Stderr(), "Pontalis: " + refusal + "\n");
  }
  EXPECT_EQ(Count(LogLines(dir), "Erro : " + refusal), 2u);

  const fs::path units = dir.path() / "units";
  fs::create_directory(units);
  Program install(dir, {"/install", "/silent"}, Env({"PONTALIS_UNIT_DIR=" + units.string()}));
  EXPECT_EQ(install.Wait(), 0) << install.Stderr();

  service.Signal(SIGTERM);
  ASSERT_EQ(service.Wait(), 0);
  Program after(dir, {"--once"});
  EXPECT_EQ(after.Wait(), 1) << "runs once the service has ended (and finds no database)";
}

// Ctrl-C and SIGTERM end a single cycle at once, with 130 and 143, however
// long the cycle would still take.
TEST(Program, InterruptEndsASingleCycleAtOnce) {
  for (const auto& [sig, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    TempDir dir;
    Program program(dir, {"--once", "--verbose", "--test-cycle-delay", "60000"});
    ASSERT_TRUE(program.spawned());
    ASSERT_TRUE(WaitFor([&] { return !CycleMarks(LogLines(dir)).empty(); }));
    const auto sent = std::chrono::steady_clock::now();
    program.Signal(sig);
    EXPECT_EQ(program.Wait(5s), status) << "signal " << sig;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
    EXPECT_NE(program.Stderr().find("Ciclo interrompido"), std::string::npos) << program.Stderr();
  }
}

// A log that cannot be written fails the run, and says why on stderr.
TEST(Program, OnceWithAnUnwritableLogFails) {
  TempDir dir;
  fs::create_directory(dir.path() / "Pontalis.log");  // a folder where the file should be
  Program program(dir, {"--once"});
  EXPECT_EQ(program.Wait(), 1);
  const std::string err = program.Stderr();
  EXPECT_NE(err.find("cannot write the service log " + dir.File("Pontalis.log")), std::string::npos)
      << err;
  EXPECT_NE(err.find("log não gravado: " + dir.File("Pontalis.log")), std::string::npos) << err;
}

// The device library writes a log per day (LogComunica_DDMMYYYY.log, and
// transport logs in debug mode) into the program's folder; they used to stay
// forever. A run deletes those older than LIBRARY_LOG_DAYS, and nothing else:
// not a name that only looks alike, not a link, not a folder.
TEST(Program, DeletesOnlyTheDeviceLibrarysOldDailyLogs) {
  TempDir dir;
  const std::time_t now = std::time(nullptr);
  auto day = [&](int days_ago) {
    const std::time_t t = now - static_cast<std::time_t>(days_ago) * 86400;
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%d%m%Y", &tm);
    return std::string(text);
  };
  const std::vector<std::string> old_logs = {"LogComunica_" + day(40) + ".log",
                                             "VX7100_BaseCom_" + day(32) + ".log",
                                             "LogBaseCom_" + day(400) + "_101500.log"};
  const std::vector<std::string> kept = {
      "LogComunica_" + day(0) + ".log",      "LogComunica_" + day(29) + ".log",
      "LogComunica_" + day(40) + ".log.bak", "LogComunica_" + day(40) + ".txt",
      "XLogComunica_" + day(40) + ".log",    "LogComunica_99999999.log",
      "LogComunica_" + day(40) + "_.log",    "notas.txt"};
  for (const auto& name : old_logs) std::ofstream(dir.File(name)) << "velho\n";
  for (const auto& name : kept) std::ofstream(dir.File(name)) << "fica\n";
  fs::create_directories(dir.path() / "alheio");
  std::ofstream(dir.path() / "alheio" / "dado.txt") << "alheio\n";
  const std::string link = "LogComunica_" + day(50) + ".log";
  const std::string folder = "LogComunica_" + day(60) + ".log";
  fs::create_symlink(dir.path() / "alheio" / "dado.txt", dir.path() / link);
  fs::create_directories(dir.path() / folder);

  Program program(dir, {"--once"});
  ASSERT_TRUE(program.spawned());
  program.Wait();

  for (const auto& name : old_logs) EXPECT_FALSE(fs::exists(dir.File(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.File(name))) << name;
  EXPECT_TRUE(fs::is_symlink(dir.path() / link));
  EXPECT_TRUE(fs::is_directory(dir.path() / folder));
  EXPECT_EQ(ReadAll(dir.File("alheio/dado.txt")), "alheio\n");
}

}  // namespace
