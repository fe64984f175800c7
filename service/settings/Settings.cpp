/*
 * Reads the service settings from Pontalis.ini line by line, then applies the environment map on
 * top of what the file gave. Each top-level key is one Key entry in a single table that holds its
 * name, how to show its value and how to apply a text. LoadSettings, EnvironmentSettings and
 * SettingsDefaults all go through that table, so a new setting needs a Settings member and one
 * table line. Lines under a "[relogio SERIAL]" header go to that clock's entry in clock_sections
 * instead. Every rejected line or variable adds one text to the optional report.
 */
#include "settings/Settings.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string_view>

namespace pontalis {
namespace {

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Accepts only plain decimal digits with an optional '-', filling the whole text and lying inside
// [min, max]. A '+', a space, trailing text or a value that overflows long long all give false and
// leave *out alone.
bool ParseInteger(const std::string& text, long long min, long long max, long long* out) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) return false;
  *out = value;
  return true;
}

// A "host:port" address with a port of 1 to 65535, or "off".
bool ValidAddress(const std::string& text) {
  if (text == "off" || text == "OFF") return true;
  // The last colon is used, so "[::1]:8787" splits before "8787". ":8787" is refused because the
  // host part is empty.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  long long port = 0;
  return ParseInteger(text.substr(colon + 1), 1, 65535, &port);
}

// One known key: how to apply a text value; false means a bad value.
struct Key {
  const char* name;
  // Gives the current value as text, used for defaults and in bad-value reports.
  std::function<std::string(const Settings&)> show;
  // Returns false and leaves the member unchanged when the text is refused.
  std::function<bool(const std::string&, Settings&)> apply;
};

template <typename T>
Key IntegerKey(const char* name, T Settings::*member, long long min, long long max) {
  return Key{name, [member](const Settings& s) { return std::to_string(s.*member); },
             [member, min, max](const std::string& v, Settings& s) {
               long long value = 0;
               if (!ParseInteger(v, min, max, &value)) return false;
               // The narrowing cast cannot lose digits while `max` fits in T, which holds for
               // every int member in the table.
               s.*member = static_cast<T>(value);
               return true;
             }};
}

Key SecondsKey(const char* name, std::chrono::seconds Settings::*member, long long min,
               long long max) {
  return Key{name, [member](const Settings& s) { return std::to_string((s.*member).count()); },
             [member, min, max](const std::string& v, Settings& s) {
               long long value = 0;
               if (!ParseInteger(v, min, max, &value)) return false;
               s.*member = std::chrono::seconds(value);
               return true;
             }};
}

Key TextKey(const char* name, std::string Settings::*member) {
  return Key{name, [member](const Settings& s) { return s.*member; },
             [member](const std::string& v, Settings& s) {
               s.*member = v;
               return true;
             }};
}

// A text that is never shown back, not even in a report of a bad value.
Key SecretKey(const char* name, std::string Settings::*member) {
  // A secret's apply accepts any text, so no bad-value report ever quotes it.
  return Key{name, [member](const Settings& s) { return (s.*member).empty() ? "" : "********"; },
             [member](const std::string& v, Settings& s) {
               s.*member = v;
               return true;
             }};
}

// Built once, on first use. Its order is the order SettingsDefaults lists the keys in.
const std::vector<Key>& Keys() {
  static const std::vector<Key> keys = {
      IntegerKey("NSR_MAX_JUMP", &Settings::nsr_max_jump, 1, 999999999),
      IntegerKey("COLLECT_WORKERS", &Settings::collect_workers, 1, 64),
      SecondsKey("HTTPS_CONNECT_TIMEOUT", &Settings::https_connect_timeout, 1, 300),
      SecondsKey("DB_QUERY_TIMEOUT", &Settings::db_query_timeout, 1, 86400),
      SecondsKey("DB_CONNECT_TIMEOUT", &Settings::db_connect_timeout, 1, 3600),
      Key{"STATUS_ADDRESS", [](const Settings& s) { return s.status_address; },
          [](const std::string& v, Settings& s) {
            if (!ValidAddress(v)) return false;
            // "off" and "OFF" are the only spellings ValidAddress accepts, and both are stored as
            // "off".
            s.status_address = (v == "OFF") ? "off" : v;
            return true;
          }},
      Key{"STATUS_TOKEN", [](const Settings& s) { return s.status_token; },
          [](const std::string& v, Settings& s) {
            s.status_token = v;
            return true;
          }},
      IntegerKey("OFFLINE_AFTER", &Settings::offline_after, 1, 1000000),
      IntegerKey("SYNC_TIME_DRIFT_S", &Settings::sync_time_drift_s, 0, 86400 * 366),
      TextKey("CPF_OPERADOR", &Settings::cpf_operador),
      TextKey("DATA_DIRECTORY", &Settings::data_directory),
      IntegerKey("IMPORT_MAX_BYTES", &Settings::import_max_bytes, 1, 64LL * 1024 * 1024 * 1024),
      Key{"CLOCK_TLS", [](const Settings& s) { return s.clock_tls; },
          [](const std::string& v, Settings& s) {
            // Matched and stored in lower case, so "PIN" is kept as "pin".
            const std::string lower = Lower(v);
            if (lower != "pin" && lower != "ca" && lower != "off") return false;
            s.clock_tls = lower;
            return true;
          }},
      TextKey("CLOCK_CA_FILE", &Settings::clock_ca_file),
      TextKey("IDCLASS_USER", &Settings::idclass_user),
      SecretKey("IDCLASS_PASSWORD", &Settings::idclass_password),
      IntegerKey("SYNC_TIME_MIN_S", &Settings::sync_time_min_s, 0, 86400 * 366),
      IntegerKey("IDCLASS_DOWNLOAD_MAX_S", &Settings::idclass_download_max_s, 1, 86400),
      IntegerKey("IDCLASS_DOWNLOAD_MAX_BYTES", &Settings::idclass_download_max_bytes, 1024,
                 64LL * 1024 * 1024 * 1024),
      IntegerKey("LIBRARY_LOG_DAYS", &Settings::library_log_days, 1, 3650),
      TextKey("INSTANCE_NAME", &Settings::instance_name),
      TextKey("CLOCKS", &Settings::clocks),
      TextKey("ALERT_SMTP_URL", &Settings::alert_smtp_url),
      TextKey("ALERT_SMTP_USER", &Settings::alert_smtp_user),
      SecretKey("ALERT_SMTP_PASSWORD", &Settings::alert_smtp_password),
      TextKey("ALERT_MAIL_FROM", &Settings::alert_mail_from),
      TextKey("ALERT_MAIL_TO", &Settings::alert_mail_to),
      TextKey("ALERT_WEBHOOK_URL", &Settings::alert_webhook_url),
  };
  return keys;
}

const Key* FindKey(const std::string& name) {
  // Exact, case-sensitive match: file names are uppercased before the lookup, and environment
  // names come from the table itself.
  for (const Key& key : Keys()) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

// What was read, as a problem line quotes it: at most kQuotedMax bytes (cut
// at a character's start), then "..." and the whole length. The report goes
// to the log at every start; a huge line must not.
constexpr size_t kQuotedMax = 200;

std::string Quoted(const std::string& text) {
  if (text.size() <= kQuotedMax) return text;
  size_t n = kQuotedMax;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n) + "... (" + std::to_string(text.size()) + " caracteres)";
}

void Problem(SettingsReport* report, std::string text) {
  // With no report, problems are dropped silently.
  if (report) report->problems.push_back(std::move(text));
}

// A "[relogio SERIAL]" header gives that clock's section; any other header
// (and a relogio header without a serial) gives none.
ClockSettings* ClockSection(const std::string& header, Settings& settings, const std::string& where,
                            SettingsReport* report) {
  // A header with no closing bracket is not a clock section, so the lines after it are read as
  // top-level keys.
  if (header.size() < 2 || header.back() != ']') return nullptr;
  const std::string inside = Trim(std::string_view(header).substr(1, header.size() - 2));
  const size_t space = inside.find_first_of(" \t");
  // substr with npos takes the whole text, so "[RELOGIO]" matches here and is then refused for
  // having no serial.
  if (Lower(inside.substr(0, space)) != "relogio") return nullptr;
  const std::string serial = space == std::string::npos ? "" : Trim(inside.substr(space));
  if (serial.empty()) {
    Problem(report, where + ": seção [relogio] sem número de série ignorada");
    return nullptr;
  }
  // operator[] creates the entry on first sight. A second header with the same serial adds to the
  // same clock's settings.
  return &settings.clock_sections[serial];
}

bool SetClockKey(ClockSettings& clock, const std::string& name, const std::string& value) {
  // The name was lowercased by the caller, so "USUARIO" in the file matches here.
  if (name == "usuario") {
    clock.usuario = value;
  } else if (name == "senha") {
    clock.senha = value;
  } else if (name == "nome") {
    clock.nome = value;
  } else if (name == "local") {
    clock.local = value;
  } else {
    return false;
  }
  return true;
}

}  // namespace

Settings LoadSettings(const std::string& ini_path,
                      const std::map<std::string, std::string>& environment,
                      SettingsReport* report) {
  Settings settings;
  // A missing or unreadable file fails the loop test at once, leaving every default in place.
  std::ifstream in(ini_path, std::ios::binary);
  std::string line;
  int number = 0;
  ClockSettings* clock = nullptr;  // the "[relogio SERIAL]" section being read
  while (in && std::getline(in, line)) {
    ++number;
    // Only a UTF-8 byte order mark at the very start of the file is removed.
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    // Built for reports only after blank and comment lines are skipped; the number still counts
    // every line.
    const std::string where = std::string(kSettingsFileName) + ", linha " + std::to_string(number);
    if (text[0] == '[') {
      // Every header replaces the current section. Any header other than a clock header sets it to
      // null, so the lines after it go back to top-level keys.
      clock = ClockSection(text, settings, where, report);
      continue;
    }
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
      Problem(report, where + ": linha sem \"=\" ignorada");
      continue;
    }
    // Keys are uppercased to match the table, which is what makes them case-insensitive.
    const std::string name = Upper(Trim(text.substr(0, eq)));
    const std::string value = Trim(text.substr(eq + 1));
    if (clock) {
      if (!SetClockKey(*clock, Lower(name), value)) {
        Problem(report,
                where + ": chave desconhecida " + Quoted(name) + " ignorada na seção do relógio");
      }
      continue;
    }
    const Key* key = FindKey(name);
    if (!key) {
      Problem(report, where + ": chave desconhecida " + Quoted(name) + " ignorada");
    } else if (!key->apply(value, settings)) {
      Problem(report, where + ": valor inválido \"" + Quoted(value) + "\" para " + name +
                          "; vale " + key->show(settings));
    }
  }
  // Applied after the whole file, so a variable overrides any line of the file. A bad variable
  // keeps the file's value.
  for (const auto& [name, value] : environment) {
    const Key* key = FindKey(name);
    const std::string variable = "PONTALIS_" + name;
    // Cannot happen with EnvironmentSettings(), which only reads known keys; it matters for maps
    // passed in by other callers.
    if (!key) {
      Problem(report, variable + ": chave desconhecida ignorada");
    } else if (!key->apply(Trim(value), settings)) {
      Problem(report,
              variable + ": valor inválido \"" + Quoted(value) + "\"; vale " + key->show(settings));
    }
  }
  return settings;
}

std::map<std::string, std::string> EnvironmentSettings() {
  std::map<std::string, std::string> found;
  for (const Key& key : Keys()) {
    const std::string variable = std::string("PONTALIS_") + key.name;
    // A variable set to an empty string is still found and applies an empty value.
    if (const char* value = std::getenv(variable.c_str())) found[key.name] = value;
  }
  return found;
}

std::vector<std::pair<std::string, std::string>> SettingsDefaults() {
  std::vector<std::pair<std::string, std::string>> defaults;
  // A default-constructed Settings, so show() gives built-in defaults. A non-empty secret default
  // appears as "********".
  const Settings settings;
  for (const Key& key : Keys()) defaults.emplace_back(key.name, key.show(settings));
  return defaults;
}

}  // namespace pontalis
