#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace pontalis {

// The service's optional settings. They are read once at start from
// "Pontalis.ini" beside the executable (KEY=value lines; blank lines, lines
// starting with "#" or ";" and "[section]" headers are ignored; keys match
// without regard to case), and each key can be overridden by the environment
// variable PONTALIS_<KEY>. A missing file means every default. An unknown key
// or a bad value is reported once through `problems` and the default stays.
struct Settings {
  // NSR_MAX_JUMP: how far beyond the highest NSR stored for a clock (or the
  // line imported before it) a punch line's NSR may lie.
  long long nsr_max_jump = 1000000;
  // COLLECT_WORKERS: clocks collected at the same time; 1 collects one after
  // another, in the order of the clock query.
  int collect_workers = 8;
  // HTTPS_CONNECT_TIMEOUT: time for the TCP and TLS handshakes with an HTTPS
  // clock, apart from the request time-out.
  std::chrono::seconds https_connect_timeout{5};
  // DB_QUERY_TIMEOUT: longest time one database statement may run.
  std::chrono::seconds db_query_timeout{30};
  // DB_CONNECT_TIMEOUT: longest time the database login may take.
  std::chrono::seconds db_connect_timeout{15};
  // STATUS_ADDRESS: "host:port" of the local status endpoint, or "off".
  std::string status_address = "127.0.0.1:8787";
  // STATUS_TOKEN: bearer token that every status request must carry; empty
  // means none (allowed only on loopback addresses).
  std::string status_token;
  // OFFLINE_AFTER: failed cycles in a row after which a clock is offline.
  int offline_after = 3;
  // SYNC_TIME_DRIFT_S: drift in seconds past which a clock is set to the
  // server's time; 0 leaves clock time alone.
  int sync_time_drift_s = 0;
  // CPF_OPERADOR: the operator CPF of the VX7100-IN clocks; empty means the
  // driver's default. Its variable PONTALIS_CPF_OPERADOR predates this file.
  std::string cpf_operador;
};

// Where a setting's value came from, for the start-up report.
struct SettingsReport {
  std::vector<std::string> problems;  // one text per unknown key or bad value
};

// The name of the settings file beside the executable.
inline constexpr const char* kSettingsFileName = "Pontalis.ini";

// Reads `ini_path` (may not exist) and then the environment. `environment`
// holds the variables to consult; pass EnvironmentSettings() in the program.
Settings LoadSettings(const std::string& ini_path,
                      const std::map<std::string, std::string>& environment,
                      SettingsReport* report = nullptr);

// The process's PONTALIS_<KEY> variables for the known keys, by key.
std::map<std::string, std::string> EnvironmentSettings();

// Every known key with its default as text, in documentation order.
std::vector<std::pair<std::string, std::string>> SettingsDefaults();

}  // namespace pontalis
