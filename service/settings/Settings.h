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
//
// A "[relogio SERIAL]" header opens the section of one clock: the lines up to
// the next header set that clock's `usuario`, `senha`, `nome` and `local`.
// Lines under any other header are read as top-level keys.

// What Pontalis.ini says of one clock, by its serial.
struct ClockSettings {
  std::string usuario;  // login user of an HTTPS clock; empty means IDCLASS_USER
  std::string senha;    // its password; empty means IDCLASS_PASSWORD; never shown
  std::string nome;     // name shown to operators
  std::string local;    // place shown to operators
};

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
  // DATA_DIRECTORY: where the service writes its log, lock, token, status,
  // pins, history and audit files and the work directory; empty means the
  // executable's folder.
  std::string data_directory;
  // IMPORT_MAX_BYTES: largest AFD file an operator may import.
  long long import_max_bytes = 512LL * 1024 * 1024;
  // CLOCK_TLS: how HTTPS clocks are trusted: "pin" (the key first met),
  // "ca" (a chain to CLOCK_CA_FILE) or "off" (any certificate).
  std::string clock_tls = "pin";
  // CLOCK_CA_FILE: PEM file of the authority that signs the clocks'
  // certificates, for CLOCK_TLS=ca.
  std::string clock_ca_file;
  // IDCLASS_USER and IDCLASS_PASSWORD: the HTTPS clocks' login, unless a
  // clock's own section sets another.
  std::string idclass_user = "admin";
  std::string idclass_password = "zulop";
  // SYNC_TIME_MIN_S: a clock is set by an operator's time setting only when
  // it is off by more than this many seconds.
  int sync_time_min_s = 2;
  // IDCLASS_DOWNLOAD_MAX_S and IDCLASS_DOWNLOAD_MAX_BYTES: bounds of one AFD
  // download from an HTTPS clock.
  int idclass_download_max_s = 600;
  long long idclass_download_max_bytes = 1024LL * 1024 * 1024;
  // LIBRARY_LOG_DAYS: days the device library's log files are kept.
  int library_log_days = 31;
  // INSTANCE_NAME: this instance's name; empty means the host name.
  std::string instance_name;
  // CLOCKS: the clocks this instance may serve: "*", or a comma-separated
  // list of IPv4 ranges in CIDR form and serials.
  std::string clocks = "*";
  // ALERT_SMTP_URL, ALERT_SMTP_USER, ALERT_SMTP_PASSWORD, ALERT_MAIL_FROM,
  // ALERT_MAIL_TO (comma-separated): e-mail alerts; none without a URL.
  std::string alert_smtp_url;
  std::string alert_smtp_user;
  std::string alert_smtp_password;
  std::string alert_mail_from;
  std::string alert_mail_to;
  // ALERT_WEBHOOK_URL: where alerts are posted as JSON; none when empty.
  std::string alert_webhook_url;
  // The "[relogio SERIAL]" sections, by serial.
  std::map<std::string, ClockSettings> clock_sections;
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
