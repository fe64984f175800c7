/*
 * Renders a StatusSnapshot in the Prometheus text exposition format. Each metric gets a HELP/TYPE
 * header from Header, followed by one sample line per series, and every series carries the
 * instance label built once at the top. Label escapes label values, Number prints sample values
 * with three decimals and Bound prints histogram bounds compactly. Per-clock series iterate the
 * snapshot's clocks or history, so with no clocks a metric keeps its header with no samples. The
 * queue gauges appear only once a queue count is known.
 */
#include "status/StatusMetrics.h"

#include <cstdio>

namespace pontalis::status {
namespace {

// A label value with backslash, double quote and line feed escaped.
std::string Label(const std::string& value) {
  // Only the three characters the exposition format escapes in label values are changed; every
  // other byte, including non-ASCII ones, passes through.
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
  // Three decimals, so 2.5 s prints as 2.500.
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// A bucket bound as Prometheus clients write it: "0.5", "1", "300".
std::string Bound(double value) {
  char text[32];
  // %g drops trailing zeros. With six significant digits, 1000000 would print as 1e+06.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

std::string RenderMetrics(const StatusSnapshot& s) {
  std::string out;
  // Every series names the instance, so that the instances sharing a
  // database can be scraped into one place.
  const std::string instance = "instance=\"" + Label(s.service.instance) + "\"";
  Header(out, "pontalis_cycle_duration_seconds", "gauge", "Duration of the last cycle.");
  // Reports 0 when no cycle has run yet, rather than omitting the sample.
  const double duration =
      s.last_cycle
          ? std::chrono::duration<double>(s.last_cycle->ended - s.last_cycle->started).count()
          : 0.0;
  out += "pontalis_cycle_duration_seconds{" + instance + "} " + Number(duration) + "\n";

  Header(out, "pontalis_cycle_seconds", "histogram",
         "Duration of the cycles since the service started.");
  // The counts are already cumulative: StatusModel::Apply increments every bucket whose bound is
  // at least the cycle's duration, so they are printed as they stand.
  for (size_t i = 0; i < StatusCounters::kCycleBucketCount; ++i) {
    out += "pontalis_cycle_seconds_bucket{" + instance + ",le=\"" + Bound(StatusCounters::kCycleBuckets[i]) +
           "\"} " + std::to_string(s.counters.cycle_bucket[i]) + "\n";
  }
  // The +Inf bucket and _count both equal every cycle Apply counted, ok or not.
  // StatusModel::Restore does not take counters over, so these values begin at zero each run.
  const long long cycles = s.counters.cycles_ok + s.counters.cycles_errors;
  out += "pontalis_cycle_seconds_bucket{" + instance + ",le=\"+Inf\"} " + std::to_string(cycles) + "\n";
  out += "pontalis_cycle_seconds_sum{" + instance + "} " + Number(s.counters.cycle_seconds_sum) + "\n";
  out += "pontalis_cycle_seconds_count{" + instance + "} " + std::to_string(cycles) + "\n";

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

  Header(out, "pontalis_clock_punches_stored_total", "counter",
         "Punches stored since the clock's history began (kept across restarts), by clock.");
  // These samples come from history rather than clocks. A clock with no history view has no
  // sample, and with empty history the metric has only its header.
  for (const ClockHistoryView& h : s.history) {
    out += "pontalis_clock_punches_stored_total{" + instance + ",serial=\"" + Label(h.serial) + "\"} " +
           std::to_string(h.total) + "\n";
  }

  Header(out, "pontalis_clock_up", "gauge", "1 when the clock was collected in the last cycle.");
  for (const ClockStatus& c : s.clocks) {
    // Reports 1 only for kOk. A clock left to another instance is also set to kOk by StatusModel,
    // so it reports 1 as well.
    out += "pontalis_clock_up{" + instance + ",serial=\"" + Label(c.serial) + "\",model=\"" +
           Label(c.model) + "\"} " + (c.state == ClockState::kOk ? "1" : "0") + "\n";
  }

  Header(out, "pontalis_clock_last_success_timestamp_seconds", "gauge",
         "When the clock was last collected (Unix time), by clock.");
  for (const ClockStatus& c : s.clocks) {
    // A clock never collected gets no sample, rather than a zero timestamp.
    if (!c.last_success) continue;
    out += "pontalis_clock_last_success_timestamp_seconds{" + instance + ",serial=\"" + Label(c.serial) + "\"} " +
           std::to_string(
               std::chrono::duration_cast<std::chrono::seconds>(c.last_success->time_since_epoch())
                   .count()) +
           "\n";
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
  out += "pontalis_push_failures_total{" + instance + "} " + std::to_string(s.counters.push_failures) + "\n";

  Header(out, "pontalis_alerts_sent_total", "counter",
         "Alert deliveries that succeeded since the service started, over all channels.");
  out += "pontalis_alerts_sent_total{" + instance + "} " + std::to_string(s.counters.alerts_sent) + "\n";
  Header(out, "pontalis_alerts_failed_total", "counter",
         "Alert delivery attempts that failed since the service started.");
  out += "pontalis_alerts_failed_total{" + instance + "} " + std::to_string(s.counters.alerts_failed) + "\n";

  // rows stays empty until a push reports a queue count, so both gauges and their headers are left
  // out until then.
  if (s.queue.rows) {
    Header(out, "pontalis_queue_rows", "gauge", "Rows in the employee queue after the last push.");
    out += "pontalis_queue_rows{" + instance + "} " + std::to_string(*s.queue.rows) + "\n";
    Header(out, "pontalis_queue_stuck_rows", "gauge",
           "Queue rows the push can never select (no such clock address or employee).");
    out += "pontalis_queue_stuck_rows{" + instance + "} " + std::to_string(s.queue.stuck_count) + "\n";
  }
  return out;
}

}  // namespace pontalis::status
