// vx7100-sim: a VX7100 clock on UDP for people without a clock at hand.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "Console.h"
#include "Seed.h"
#include "Simulator.h"

namespace {

// Set by the signal handler and by the console thread on "quit"; the main loop and the console
// loop both stop once it is true.
std::atomic<bool> g_quit{false};

// Only sets the flag, so the main loop sees it within one 100 ms sleep and stops the clocks
// itself.
extern "C" void OnSignal(int) { g_quit = true; }

std::mutex g_print_mutex;

// Holds the mutex for each whole line, so lines from the console thread, the main loop and the
// event sink do not mix; endl flushes every line.
void Print(const std::string& text) {
  std::lock_guard lock(g_print_mutex);
  std::cout << text << std::endl;
}

// The serial of the index-th clock of a run: the first one's digits plus
// index, in as many digits.
std::string NthSerial(const std::string& first, size_t index) {
  // Adds the index to the digits from the right and skips any character that is not a digit; carry
  // left over after the leftmost digit is dropped. Traced for "AB0998" and index 3: 8+3=11 writes
  // 1 with carry 1, then 9+1 writes 0 with carry 1, 9+1 writes 0 with carry 1, and 0+1 writes 1,
  // giving "AB1001". Index 25 on "00" gives 5 with carry 2, then 2, so "25".
  std::string serial = first;
  size_t carry = index;
  // `i-- > 0` walks from the last character to the first and stops early once the carry is used
  // up.
  for (size_t i = serial.size(); i-- > 0 && carry > 0;) {
    if (serial[i] < '0' || serial[i] > '9') continue;
    const size_t sum = static_cast<size_t>(serial[i] - '0') + carry;
    serial[i] = static_cast<char>('0' + sum % 10);
    carry = sum / 10;
  }
  return serial;
}

// Appends the sessions that ended since the last call, one line each:
// "SERIAL SESSION START_US END_US" (microseconds since the Unix epoch).
class SessionLog {
 public:
  // Opened for appending, so a new run adds its lines after those already in the file.
  explicit SessionLog(const std::string& path) : out_(path, std::ios::app) {}
  bool Good() const { return out_.good(); }
  void Write(const std::vector<std::unique_ptr<vxsim::Simulator>>& sims,
             const std::vector<std::string>& serials) {
    // written_[i] counts the spans of clock i already written; resize keeps the counts it has and
    // starts new clocks at 0.
    written_.resize(sims.size(), 0);
    for (size_t i = 0; i < sims.size(); ++i) {
      const std::vector<vxsim::SessionSpan> spans = sims[i]->Sessions();
      // Fewer spans than were written means the list has shrunk, and writing starts again from its
      // first span.
      if (written_[i] > spans.size()) written_[i] = 0;  // the oldest were dropped
      // Stops at the first span with end_us 0, a session still open, so lines come out in span
      // order and an open session holds back later ones until it closes.
      for (; written_[i] < spans.size() && spans[written_[i]].end_us != 0; ++written_[i]) {
        const vxsim::SessionSpan& span = spans[written_[i]];
        out_ << serials[i] << ' ' << span.id << ' ' << span.start_us << ' ' << span.end_us << '\n';
      }
    }
    // Flushed on every call so the file is current each half second while the clocks run.
    out_.flush();
  }

 private:
  std::ofstream out_;
  std::vector<size_t> written_;
};

}  // namespace

int main(int argc, char** argv) {
  vxsim::Config config;
  config.port = 4370;
  config.traffic_limit = 0;  // nobody reads it here
  size_t punches = 0;
  size_t users = 0;
  std::string punch_file;
  std::vector<std::string> user_texts;
  double punch_every = 0;
  std::string batch_mode = "auto";
  long reply_delay_ms = 0;
  bool quiet = false;
  bool no_console = false;
  size_t clock_count = 1;
  size_t silent_count = 0;
  // -1 means --first-port was not given, and --port then stands.
  long first_port = -1;
  std::string session_log_path;

  CLI::App app{
      "Simulated VX7100 time clock: serves the clock's UDP protocol with its options, date and "
      "time, employer, employees, fingerprint templates and AFD records.\n\n"
      "While it runs, type commands on standard input (\"help\" lists them), e.g.\n"
      "  punch 12345678901        punch now for that PIS\n"
      "  status                   counts, last NSR, clock time\n"
      "  fault silent 1001        stay silent at every session close\n"
      "  quit\n"
      "Ctrl-C stops it too.",
      "vx7100-sim"};
  app.add_option("--address", config.bind_address, "IPv4 address to serve on")
      ->capture_default_str();
  app.add_option("--port", config.port, "UDP port to serve on (0: any free port)")
      ->capture_default_str();
  app.add_option("--serial", config.serial_number, "serial number (option ~SerialNumber)")
      ->capture_default_str();
  app.add_option("--key", config.communication_key,
                 "communication key (option COMKey; 0: no authentication)")
      ->capture_default_str()
      ->check(CLI::Range(0u, 999999u));
  app.add_option("--model", config.device_name, "model text (option ~DeviceName)")
      ->capture_default_str();
  app.add_option("--firmware", config.firmware_version, "firmware version (option ~SerialVer)")
      ->capture_default_str();
  app.add_option("--mac", config.mac, "MAC address (option MAC)")->capture_default_str();
  app.add_option("--ip", config.ip_address,
                 "address the clock reports (option IPAddress; default: --address)");
  app.add_option("--gateway", config.gateway, "option GATEIPAddress")->capture_default_str();
  app.add_option("--netmask", config.netmask, "option NetMask")->capture_default_str();
  app.add_option("--users", users, "generate this many employees (with PIS and CPF)");
  app.add_option("--user", user_texts, "add an employee, as PIS,NAME (repeatable)");
  app.add_option("--punches", punches, "generate this many punches, one minute apart, ending now");
  app.add_option("--punch-file", punch_file,
                 "load punches from a file of lines 'YYYY-MM-DD HH:MM[:SS] PIS' "
                 "(or DD/MM/YYYY); '#' starts a comment line")
      ->check(CLI::ExistingFile);
  app.add_option("--punch-every", punch_every,
                 "punch every this many seconds, by the employees in turn")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--batch-mode", batch_mode,
                 "auto: one buffer when the data fit 1024 bytes, packets otherwise; "
                 "packet: always packets")
      ->check(CLI::IsMember({"auto", "packet"}))
      ->capture_default_str();
  app.add_option("--batch-limit", config.batch_record_limit, "AFD records per batch")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--reply-delay", reply_delay_ms, "delay every reply by this many ms")
      ->check(CLI::NonNegativeNumber);
  std::vector<std::string> hostile;
  app.add_option("--hostile", hostile,
                 "behave as a hostile clock (repeatable): junk:COUNT[:SEED], "
                 "cut:COMMAND:LENGTH[:REPLY_INDEX], oversize:COMMAND[:SIZE], duplicate:PACKET, "
                 "drop:PACKET, swap:PACKET:PACKET, repeat-batch");
  app.add_option("--clocks", clock_count,
                 "serve this many clocks, each on its own port (from --first-port) with its own "
                 "serial (--serial plus its index) and its own punches; the console drives the "
                 "first")
      ->check(CLI::Range(size_t{1}, size_t{5000}));
  app.add_option("--first-port", first_port,
                 "port of the first clock of --clocks (default: --port)")
      ->check(CLI::Range(0L, 65535L));
  app.add_option("--silent", silent_count,
                 "the last this many clocks of --clocks never answer (dead clocks)");
  app.add_option("--session-log", session_log_path,
                 "append one line per session served: SERIAL SESSION START_US END_US "
                 "(microseconds since the Unix epoch)");
  app.add_flag("--quiet", quiet, "do not print a line per request");
  app.add_flag("--no-console", no_console, "do not read commands from standard input");
  CLI11_PARSE(app, argc, argv);

  config.batch_mode = batch_mode == "packet" ? vxsim::BatchMode::kPacket : vxsim::BatchMode::kAuto;
  if (first_port >= 0) config.port = static_cast<uint16_t>(first_port);
  // Port 0 lets each clock take any free port, so only a fixed start can run past the range: port
  // 65000 with 600 clocks ends at 65599 and exits with status 2.
  if (clock_count > 1 && config.port != 0 && config.port + clock_count - 1 > 65535) {
    std::cerr << "--clocks " << clock_count << " from port " << config.port
              << " runs past port 65535\n";
    return 2;
  }
  std::vector<std::unique_ptr<vxsim::Simulator>> sims;
  std::vector<std::string> serials;
  for (size_t i = 0; i < clock_count; ++i) {
    vxsim::Config own = config;
    // Consecutive ports from the start; with port 0 every clock keeps 0 and Start picks its port.
    if (config.port != 0) own.port = static_cast<uint16_t>(config.port + i);
    own.serial_number = NthSerial(config.serial_number, i);
    // Clocks after the first replace the last two MAC characters with the index in two hex digits:
    // index 300 gives 300/16%16 = 2 and 300%16 = 12, so "2C". The digits repeat every 256 clocks,
    // and the first clock keeps the configured MAC.
    if (i > 0)
      own.mac = config.mac.substr(0, config.mac.size() - 2) + "0123456789ABCDEF"[i / 16 % 16] +
                "0123456789ABCDEF"[i % 16];
    serials.push_back(own.serial_number);
    sims.push_back(std::make_unique<vxsim::Simulator>(own));
  }
  // The first clock is the only one given --user, --punch-file, --hostile, the event sink, the
  // console and --punch-every.
  vxsim::Simulator& sim = *sims.front();

  sim.GenerateUsers(users);
  for (const auto& text : user_texts) {
    vxsim::UserSpec u;
    const size_t comma = text.find(',');
    u.pis = text.substr(0, comma);
    // Without a comma the whole text is the PIS and the name is empty; only the PIS is checked.
    u.name = comma == std::string::npos ? "" : text.substr(comma + 1);
    if (!vxsim::ValidPisText(u.pis)) {
      std::cerr << "bad --user " << text << " (expected PIS,NAME)\n";
      return 2;
    }
    sim.AddUser(u);
  }
  // The try covers reading and adding, so a runtime_error from either ends the run with status 2
  // before any clock is started.
  if (!punch_file.empty()) {
    std::ifstream in(punch_file);
    try {
      for (const auto& p : vxsim::ReadPunchFile(in)) sim.AddPunch(p.pis, vxsim::EncodeTime(p.time));
    } catch (const std::runtime_error& e) {
      std::cerr << punch_file << ": " << e.what() << "\n";
      return 2;
    }
  }
  // The last min(silent, clocks) clocks get an empty FaultRule: 10 clocks with --silent 3 gives
  // indexes 7 to 9, and a silent count of the clock count or more silences the first clock too.
  for (size_t i = sims.size() - std::min(silent_count, sims.size()); i < sims.size(); ++i) {
    sims[i]->AddFault(vxsim::FaultRule{});  // ignores every request
  }
  // The other clocks each get their own generated employees and punches and the same reply delay.
  for (size_t i = 1; i < sims.size(); ++i) {
    sims[i]->GenerateUsers(users);
    sims[i]->GeneratePunches(punches);
    sims[i]->SetReplyDelay(std::chrono::milliseconds(reply_delay_ms));
  }
  // The first clock's generated punches come after its --user employees and its file punches.
  sim.GeneratePunches(punches);
  sim.SetReplyDelay(std::chrono::milliseconds(reply_delay_ms));
  std::vector<vxsim::Script> scripts;
  for (const auto& text : hostile) {
    auto script = vxsim::hostile::Parse(text);
    if (!script) {
      std::cerr << "bad --hostile " << text << "\n";
      return 2;
    }
    scripts.push_back(std::move(*script));
  }
  // Every --hostile text is parsed before any is applied, so one bad text exits with status 2 and
  // the rest are combined into one script.
  if (!scripts.empty()) sim.SetScript(vxsim::hostile::Combine(std::move(scripts)));
  if (!quiet) sim.SetEventSink(Print);

  std::unique_ptr<SessionLog> session_log;
  // Opened before any clock starts, so a path that cannot be opened stops the run before anything
  // is served.
  if (!session_log_path.empty()) {
    session_log = std::make_unique<SessionLog>(session_log_path);
    if (!session_log->Good()) {
      std::cerr << "cannot open --session-log " << session_log_path << "\n";
      return 2;
    }
  }
  for (size_t i = 0; i < sims.size(); ++i) {
    uint16_t port = 0;
    try {
      // Start returns the port actually bound, which is the only way to learn it when the port was
      // 0.
      port = sims[i]->Start();
    } catch (const std::runtime_error& e) {
      std::cerr << "cannot start clock " << serials[i] << ": " << e.what() << "\n";
      return 1;
    }
    Print("VX7100 simulator serving on " + config.bind_address + ":" + std::to_string(port) +
          " (serial " + serials[i] + ", " + std::to_string(sims[i]->PunchCount()) +
          " punches, last NSR " + std::to_string(sims[i]->LastNsr()) + ")");
  }

  // The handlers are installed only once every clock is serving.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (!no_console) {
    // Reads commands until "quit" or the end of input; serving goes on after
    // the end of input until a signal arrives.
    std::thread([&sim] {
      std::string line;
      while (!g_quit && std::getline(std::cin, line)) {
        bool quit = false;
        const std::string answer = vxsim::RunConsoleCommand(sim, line, quit);
        if (!answer.empty()) Print(answer);
        if (quit) g_quit = true;
      }
    }).detach();
  }

  using Clock = std::chrono::steady_clock;
  // The first punch comes one period after this point; the seconds may be fractional, so 2.5 is
  // converted to 2.5 s of steady-clock time.
  auto next_punch = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(punch_every));
  size_t turn = 0;
  size_t ticks = 0;
  // Polls every 100 ms, so quitting and punching both act at that step.
  while (!g_quit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Writes the session log every fifth tick, about every half second.
    if (session_log && ++ticks % 5 == 0) session_log->Write(sims, serials);
    if (punch_every > 0 && Clock::now() >= next_punch) {
      // Moves the schedule on by one period instead of setting it from now, so late ticks do not
      // shift later punches; when it is behind by several periods it punches on each tick until it
      // catches up.
      next_punch +=
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(punch_every));
      // The generated PIS for this turn is used only when the clock has no employees.
      std::string pis = vxsim::GeneratePis(turn);
      sim.Inspect([&](const vxsim::ClockState& s) {
        if (s.Users().empty()) return;
        auto it = s.Users().begin();
        // Picks employees in the order of the Users map, turn modulo their count: with 3 employees
        // turn 4 picks the second.
        std::advance(it, static_cast<long>(turn % s.Users().size()));
        pis = vxsim::GetText(&it->second.extension[vxsim::kExtPis], 13);
      });
      ++turn;
      // AddPunch returns the new punch's NSR, which is printed with the PIS.
      Print("punch NSR " + std::to_string(sim.AddPunch(pis)) + " PIS " + pis);
    }
  }
  // The clocks are stopped before the last log write, so sessions ended by the stop are logged
  // too.
  for (auto& one : sims) one->Stop();
  if (session_log) session_log->Write(sims, serials);
  return 0;
}
