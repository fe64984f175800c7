// idclass-sim: an iDClass clock over HTTPS on 127.0.0.1, for trying the
// service and its drivers from the shell.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <regex>
#include <thread>

#include "IdClassSimulator.h"

namespace {

// Written only by the signal handlers and polled by the main loop every 100 ms; sig_atomic_t is
// the type a handler may write.
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_renew = 0;
void OnSignal(int) { g_stop = 1; }
void OnRenew(int) { g_renew = 1; }

// "DDMMYYYYHHMM:PIS[:CPF]"
bool ParsePunch(const std::string& text, idsim::DateTime& when, std::uint64_t& pis,
                std::uint64_t& cpf) {
  // Example: "010220240905:123:45" gives day 01, month 02, year 2024, 09:05, PIS 123 and CPF 45.
  static const std::regex kPattern(
      R"((\d{2})(\d{2})(\d{4})(\d{2})(\d{2}):(\d{1,12})(?::(\d{1,11}))?)");
  std::smatch m;
  if (!std::regex_match(text, m, kPattern)) return false;
  // The fields go in year, month, day, hour, minute order, the same order as the DateTime{2020, 1,
  // 1, 0, 0} used for bulk punches.
  when = {std::stoi(m[3]), std::stoi(m[2]), std::stoi(m[1]), std::stoi(m[4]), std::stoi(m[5])};
  pis = std::stoull(m[6]);
  // A missing CPF becomes 0, the same value as AddPunch's default argument.
  cpf = m[7].matched ? std::stoull(m[7]) : 0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Simulated iDClass time clock: an HTTPS server (self-signed certificate made at start) "
      "answering login.fcgi, add_users.fcgi, remove_users.fcgi, get_afd.fcgi and logout.fcgi "
      "like the clock. Point the service at 127.0.0.1:<port> as the clock address."};
  std::uint16_t port = 0;
  bool afd671 = false;
  bool plain = false;
  bool mute = false;
  bool no_handshake = false;
  std::string serial;
  std::uint64_t bulk = 0;
  std::vector<std::string> punches;
  app.add_option("-p,--port", port, "TCP port to listen on (0 picks a free one)");
  app.add_flag("--afd671", afd671,
               "answer get_afd.fcgi with punch records in the Portaria 671 layout");
  app.add_flag("--plain-http", plain, "serve plain HTTP instead of HTTPS");
  app.add_option("--punch", punches, "store a punch, DDMMYYYYHHMM:PIS[:CPF] (repeatable)");
  app.add_option("--punches", bulk,
                 "store N made-up punches (PIS 12345000000 on, a minute apart from "
                 "01/01/2020 00:00), generated as they are sent");
  app.add_option("--serial", serial, "manufacture number in the AFD header (17 characters)");
  app.add_flag("--mute", mute, "accept requests but never answer them");
  app.add_flag("--no-handshake", no_handshake,
               "accept TCP connections but never complete the TLS handshake");
  // Returns from main on a parse error or --help, before any simulator exists.
  CLI11_PARSE(app, argc, argv);

  idsim::IdClassSimulator::Options options;
  options.port = port;
  options.afd671 = afd671;
  options.tls = !plain;
  // An empty --serial keeps the default manufacture number from Options.
  if (!serial.empty()) options.serial = serial;
  if (mute) options.mode = idsim::IdClassSimulator::Mode::kMute;
  // Checked after --mute, so when both flags are given the handshake mode wins.
  if (no_handshake) options.mode = idsim::IdClassSimulator::Mode::kNoHandshake;
  try {
    // Constructing the simulator inside the try turns start-up failures, such as a busy port or a
    // certificate error, into exit status 1. Its destructor runs when the loop ends.
    idsim::IdClassSimulator sim(options);
    for (const auto& p : punches) {
      idsim::DateTime when;
      std::uint64_t pis = 0, cpf = 0;
      if (!ParsePunch(p, when, pis, cpf)) {
        std::cerr << "idclass-sim: bad --punch value: " << p << "\n";
        // Exits with status 2 before any signal handler is installed.
        return 2;
      }
      sim.AddPunch(when, pis, cpf);
    }
    // Added after the --punch values, so the generated punches take the NSRs that follow theirs.
    if (bulk > 0) sim.AddPunches(bulk, idsim::DateTime{2020, 1, 1, 0, 0}, 12345000000);
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    // The handler only sets a flag. Key generation and locking happen in the loop, outside the
    // signal handler.
    signal(SIGUSR1, OnRenew);
    std::printf(
        "idclass-sim: listening on %s://%s/ (login admin / zulop); SIGUSR1 changes the "
        "certificate; Ctrl-C stops\n",
        plain ? "http" : "https", sim.Address().c_str());
    // Flushes so a script reading piped output sees the address at once.
    std::fflush(stdout);
    while (!g_stop) {
      if (g_renew) {
        // Cleared before renewing, so a SIGUSR1 that arrives during the renewal causes one more
        // renewal.
        g_renew = 0;
        sim.RenewCertificate();
        std::printf("idclass-sim: new certificate\n");
        std::fflush(stdout);
      }
      // Signals act within about 100 ms of arriving.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } catch (const std::exception& e) {
    std::cerr << "idclass-sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
