#include "status/StatusMetrics.h"

#include <cstdio>

namespace pontalis::status {
namespace {

// A label value with backslash, double quote and line feed escaped.
std::string Label(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

void Header(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

std::string RenderMetrics(const StatusSnapshot& s) {
  std::string out;
  // Every series names the instance, so that the instances sharing a
  // database can be scraped into one place.
  const std::string instance = "instance=\"" + Label(s.service.instance) + "\"";
  Header(out, "pontalis_cycle_duration_seconds", "gauge", "Duration of the last cycle.");
  const double duration =
      s.last_cycle
          ? std::chrono::duration<double>(s.last_cycle->ended - s.last_cycle->started).count()
          : 0.0;
  out += "pontalis_cycle_duration_seconds{" + instance + "} " + Number(duration) + "\n";

  Header(out, "pontalis_cycles_total", "counter", "Cycles since the service started, by result.");
  out += "pontalis_cycles_total{" + instance + ",result=\"ok\"} " +
         std::to_string(s.counters.cycles_ok) + "\n";
  out += "pontalis_cycles_total{" + instance + ",result=\"errors\"} " +
         std::to_string(s.counters.cycles_errors) + "\n";

  Header(out, "pontalis_punches_imported_total", "counter",
         "Punches imported since the service started, by clock.");
  for (const ClockStatus& c : s.clocks) {
    out += "pontalis_punches_imported_total{" + instance + ",serial=\"" + Label(c.serial) + "\"} " +
           std::to_string(c.imported_since_start) + "\n";
  }

  Header(out, "pontalis_clock_up", "gauge", "1 when the clock was collected in the last cycle.");
  for (const ClockStatus& c : s.clocks) {
    out += "pontalis_clock_up{" + instance + ",serial=\"" + Label(c.serial) + "\",model=\"" +
           Label(c.model) + "\"} " + (c.state == ClockState::kOk ? "1" : "0") + "\n";
  }

  Header(out, "pontalis_clock_failed_cycles", "gauge", "Failed cycles in a row, by clock.");
  for (const ClockStatus& c : s.clocks) {
    out += "pontalis_clock_failed_cycles{" + instance + ",serial=\"" + Label(c.serial) + "\"} " +
           std::to_string(c.failed_in_row) + "\n";
  }

  Header(out, "pontalis_clock_drift_seconds", "gauge", "Clock time minus server time.");
  for (const ClockStatus& c : s.clocks) {
    if (!c.drift_seconds) continue;
    out += "pontalis_clock_drift_seconds{" + instance + ",serial=\"" + Label(c.serial) + "\"} " +
           std::to_string(*c.drift_seconds) + "\n";
  }

  Header(out, "pontalis_push_failures_total", "counter",
         "Employee pushes that failed since the service started.");
  out += "pontalis_push_failures_total{" + instance + "} " +
         std::to_string(s.counters.push_failures) + "\n";
  return out;
}

}  // namespace pontalis::status
