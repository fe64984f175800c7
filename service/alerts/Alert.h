#pragma once

#include <chrono>
#include <string>

namespace pontalis::alerts {

// One thing an operator is told about without looking: a clock offline or
// back, a stuck queue row, the service starting... Clock members are empty
// for events of the service itself.
struct Alert {
  std::string kind;  // a stable lower-case name, e.g. "clock_offline"
  std::string serial;
  std::string name;   // the clock's name from its [relogio SERIAL] section
  std::string place;  // the clock's place from the same section
  std::string address;
  std::chrono::system_clock::time_point time;
  std::string text;  // one Portuguese sentence for people
};

// The webhook's body: a JSON object with kind, serial, name, place, address,
// time (UTC, ISO 8601), text and instance.
std::string AlertJson(const Alert& alert, const std::string& instance);

// The e-mail's subject, "Pontalis INSTANCE: TEXT", cut to a sane length.
std::string AlertSubject(const Alert& alert, const std::string& instance);

// The whole e-mail (headers and body, CRLF line ends, UTF-8 with the
// subject as an encoded word) from `from` to `to` (comma-separated).
std::string AlertMessage(const Alert& alert, const std::string& instance, const std::string& from,
                         const std::string& to);

}  // namespace pontalis::alerts
