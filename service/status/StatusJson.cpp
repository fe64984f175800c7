/*
 * Converts a StatusSnapshot to and from nlohmann ordered_json. StatusToJson builds each section in
 * a fixed order and writes absent optionals and empty texts as null through Time and Optional.
 * StatusFromJson walks the same members with the Read helpers, which leave a field at its default
 * when the member is missing or of another kind, so a partial file still loads. Some written
 * values are never read back: duration_seconds, the instance name, a clock's name and place, the
 * history section and the stuck rows' reason.
 */
#include "status/StatusJson.h"

#include <stdexcept>

namespace pontalis::status {
namespace {

using Json = nlohmann::ordered_json;

// Null rather than an empty string when the time is unknown. ReadTime only takes strings, so a
// null leaves the optional empty when read back.
Json Time(const std::optional<TimePoint>& t) { return t ? Json(IsoUtc(*t)) : Json(nullptr); }

template <typename T>
Json Optional(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Fractional seconds: a cycle from 10:00:00.000 to 10:00:02.500 gives 2.5.
double Seconds(TimePoint from, TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}

// Readers that leave `out` alone when the member is missing or of another kind.
const Json* Member(const Json& j, const char* name) {
  // This also guards the nested readers. A "service" or "queue" member that is an array or a
  // string yields no members, so every field under it keeps its default.
  if (!j.is_object()) return nullptr;
  const auto it = j.find(name);
  return it == j.end() ? nullptr : &*it;
}

void Read(const Json& j, const char* name, std::string& out) {
  if (const Json* m = Member(j, name); m && m->is_string()) out = m->get<std::string>();
}

template <typename T>
void ReadNumber(const Json& j, const char* name, T& out) {
  // Only integer JSON numbers count. A value of 3.0 or "3" leaves `out` unchanged.
  if (const Json* m = Member(j, name); m && m->is_number_integer()) out = m->get<T>();
}

void Read(const Json& j, const char* name, std::optional<long long>& out) {
  if (const Json* m = Member(j, name); m && m->is_number_integer()) out = m->get<long long>();
}

void ReadTime(const Json& j, const char* name, std::optional<TimePoint>& out) {
  if (const Json* m = Member(j, name); m && m->is_string())
    out = ParseIsoUtc(m->get<std::string>());
}

Json ClockToJson(const ClockStatus& c) {
  Json j;
  j["model"] = c.model;
  j["serial"] = c.serial;
  j["address"] = c.address;
  j["state"] = ClockStateName(c.state);
  // An empty reason is written as null. ClockFromJson's Read ignores null, so the reason comes
  // back empty again.
  j["reason"] = c.reason.empty() ? Json(nullptr) : Json(c.reason);
  // served_by, name and place are left out entirely when empty, rather than written as null.
  if (!c.served_by.empty()) j["served_by"] = c.served_by;
  j["last_attempt"] = Time(c.last_attempt);
  j["last_success"] = Time(c.last_success);
  j["last_error"] = c.last_error.empty() ? Json(nullptr) : Json(c.last_error);
  j["last_error_time"] = Time(c.last_error_time);
  j["error_ended"] = Time(c.error_ended);
  j["imported_last_cycle"] = c.imported_last_cycle;
  j["imported_since_start"] = c.imported_since_start;
  j["max_nsr"] = Optional(c.max_nsr);
  j["failed_in_row"] = c.failed_in_row;
  j["failing_since"] = Time(c.failing_since);
  j["drift_seconds"] = Optional(c.drift_seconds);
  j["drift_read"] = Time(c.drift_read);
  j["suspect_dates"] = c.suspect_dates;
  j["last_suspect_date"] = c.last_suspect_date.empty() ? Json(nullptr) : Json(c.last_suspect_date);
  // name and place are written for readers of the JSON, but ClockFromJson does not read them, so a
  // restored clock has them empty.
  if (!c.name.empty()) j["name"] = c.name;
  if (!c.place.empty()) j["place"] = c.place;
  return j;
}

ClockStatus ClockFromJson(const Json& j) {
  ClockStatus c;
  Read(j, "model", c.model);
  Read(j, "serial", c.serial);
  Read(j, "address", c.address);
  std::string state;
  Read(j, "state", state);
  // A missing or unrecognised state name becomes kError, so such a clock never loads as ok.
  c.state = ClockStateFromName(state).value_or(ClockState::kError);
  Read(j, "reason", c.reason);
  Read(j, "served_by", c.served_by);
  ReadTime(j, "last_attempt", c.last_attempt);
  ReadTime(j, "last_success", c.last_success);
  Read(j, "last_error", c.last_error);
  ReadTime(j, "last_error_time", c.last_error_time);
  ReadTime(j, "error_ended", c.error_ended);
  ReadNumber(j, "imported_last_cycle", c.imported_last_cycle);
  ReadNumber(j, "imported_since_start", c.imported_since_start);
  // max_nsr and drift_seconds go through the optional overload. An integer sets them; null or a
  // missing member leaves them empty.
  Read(j, "max_nsr", c.max_nsr);
  ReadNumber(j, "failed_in_row", c.failed_in_row);
  ReadTime(j, "failing_since", c.failing_since);
  Read(j, "drift_seconds", c.drift_seconds);
  ReadTime(j, "drift_read", c.drift_read);
  ReadNumber(j, "suspect_dates", c.suspect_dates);
  Read(j, "last_suspect_date", c.last_suspect_date);
  return c;
}

}  // namespace

Json StatusToJson(const StatusSnapshot& s) {
  Json j;
  j["saved_at"] = Time(s.saved_at);
  Json service;
  service["instance"] = s.service.instance;
  // Only these two words are written. StatusFromJson treats anything other than "paused" as
  // running.
  service["state"] = s.service.paused ? "paused" : "running";
  service["started"] = IsoUtc(s.service.started);
  service["next_cycle"] = Time(s.service.next_cycle);
  service["cycle_running_since"] = Time(s.service.cycle_running_since);
  j["service"] = service;
  if (s.last_cycle) {
    Json cycle;
    cycle["started"] = IsoUtc(s.last_cycle->started);
    cycle["ended"] = IsoUtc(s.last_cycle->ended);
    // Written for readers only; StatusFromJson rebuilds the cycle from started and ended.
    cycle["duration_seconds"] = Seconds(s.last_cycle->started, s.last_cycle->ended);
    cycle["result"] = s.last_cycle->ok ? "ok" : "errors";
    cycle["summary"] = s.last_cycle->summary;
    j["last_cycle"] = cycle;
  } else {
    j["last_cycle"] = nullptr;
  }
  Json counters;
  counters["cycles_ok"] = s.counters.cycles_ok;
  counters["cycles_errors"] = s.counters.cycles_errors;
  counters["push_failures"] = s.counters.push_failures;
  j["counters"] = counters;
  // The array is created even when there are no clocks, so readers find [] rather than a missing
  // member.
  j["clocks"] = Json::array();
  for (const ClockStatus& c : s.clocks) j["clocks"].push_back(ClockToJson(c));
  j["failed_pushes"] = Json::array();
  for (const PushFailure& f : s.failed_pushes) {
    Json p;
    p["time"] = IsoUtc(f.time);
    // The JSON uses English member names for the PushFailure fields, and StatusFromJson maps them
    // back one to one.
    p["name"] = f.nome;
    p["pis"] = f.pis;
    p["clock"] = f.relogio;
    p["reason"] = f.motivo;
    p["code"] = f.codigo;
    j["failed_pushes"].push_back(p);
  }
  Json queue;
  queue["rows"] = Optional(s.queue.rows);
  queue["stuck_count"] = s.queue.stuck_count;
  queue["counted"] = Time(s.queue.counted);
  queue["stuck"] = Json::array();
  for (const StuckRow& r : s.queue.stuck) {
    // code and reason come from the row's Codigo() and Motivo(). Only code is read back, and only
    // by substring.
    queue["stuck"].push_back(Json{{"id", r.id},
                                  {"address", r.endereco_ip},
                                  {"employee", r.cod_func},
                                  {"action", r.acao},
                                  {"code", r.Codigo()},
                                  {"reason", r.Motivo()}});
  }
  j["queue"] = queue;
  // The history member is written only when there is history, and StatusFromJson does not read it.
  if (!s.history.empty()) {
    Json history = Json::array();
    for (const ClockHistoryView& h : s.history) {
      Json offline = Json::array();
      for (const OfflinePeriod& p : h.offline) {
        offline.push_back(Json{{"from", IsoUtc(p.from)}, {"to", Time(p.to)}});
      }
      history.push_back(Json{{"serial", h.serial},
                             {"today", h.today},
                             {"yesterday", h.yesterday},
                             {"last_days", h.last_days},
                             {"total", h.total},
                             {"quiet_since", Time(h.quiet_since)},
                             {"offline", offline}});
    }
    j["history"] = history;
  }
  return j;
}

StatusSnapshot StatusFromJson(const Json& j) {
  // This is the only case that throws; any other malformed member just keeps its default.
  if (!j.is_object()) throw std::runtime_error("the status is not a JSON object");
  StatusSnapshot s;
  ReadTime(j, "saved_at", s.saved_at);
  if (const Json* service = Member(j, "service")) {
    std::string state;
    Read(*service, "state", state);
    // A missing or unknown state word means running.
    s.service.paused = state == "paused";
    std::optional<TimePoint> started;
    ReadTime(*service, "started", started);
    // Without a start time the snapshot keeps its default started value.
    if (started) s.service.started = *started;
    ReadTime(*service, "next_cycle", s.service.next_cycle);
    ReadTime(*service, "cycle_running_since", s.service.cycle_running_since);
  }
  if (const Json* cycle = Member(j, "last_cycle"); cycle && cycle->is_object()) {
    std::optional<TimePoint> started, ended;
    ReadTime(*cycle, "started", started);
    ReadTime(*cycle, "ended", ended);
    // A cycle missing either end is dropped whole. ok starts true but is then set from result, so
    // a cycle with no result loads with ok false.
    if (started && ended) {
      CycleStatus c{*started, *ended, true, {}};
      std::string result;
      Read(*cycle, "result", result);
      c.ok = result == "ok";
      Read(*cycle, "summary", c.summary);
      s.last_cycle = c;
    }
  }
  if (const Json* counters = Member(j, "counters")) {
    ReadNumber(*counters, "cycles_ok", s.counters.cycles_ok);
    ReadNumber(*counters, "cycles_errors", s.counters.cycles_errors);
    ReadNumber(*counters, "push_failures", s.counters.push_failures);
  }
  // Non-object entries are skipped, so [1, {...}] yields one clock.
  if (const Json* clocks = Member(j, "clocks"); clocks && clocks->is_array()) {
    for (const Json& c : *clocks) {
      if (c.is_object()) s.clocks.push_back(ClockFromJson(c));
    }
  }
  // Entries are appended in file order. After the loop, entries are dropped from the front until
  // kFailedPushesKept remain, which keeps the last ones in the file.
  if (const Json* pushes = Member(j, "failed_pushes"); pushes && pushes->is_array()) {
    for (const Json& p : *pushes) {
      if (!p.is_object()) continue;
      PushFailure f;
      std::optional<TimePoint> time;
      ReadTime(p, "time", time);
      if (time) f.time = *time;
      Read(p, "name", f.nome);
      Read(p, "pis", f.pis);
      Read(p, "clock", f.relogio);
      Read(p, "reason", f.motivo);
      Read(p, "code", f.codigo);
      s.failed_pushes.push_back(std::move(f));
    }
  }
  while (s.failed_pushes.size() > StatusSnapshot::kFailedPushesKept) s.failed_pushes.pop_front();
  if (const Json* queue = Member(j, "queue")) {
    Read(*queue, "rows", s.queue.rows);
    ReadNumber(*queue, "stuck_count", s.queue.stuck_count);
    ReadTime(*queue, "counted", s.queue.counted);
    if (const Json* stuck = Member(*queue, "stuck"); stuck && stuck->is_array()) {
      for (const Json& r : *stuck) {
        // Rows beyond kStuckRowsListed are skipped, so a longer list loads truncated, while
        // stuck_count keeps whatever count the file held.
        if (!r.is_object() || s.queue.stuck.size() >= PushOutcome::kStuckRowsListed) continue;
        StuckRow row;
        ReadNumber(r, "id", row.id);
        Read(r, "address", row.endereco_ip);
        Read(r, "employee", row.cod_func);
        Read(r, "action", row.acao);
        std::string code;
        Read(r, "code", code);
        // The two flags are recovered by substring search in the written code text. A code
        // containing both "no_clock" and "no_employee" sets both flags.
        row.sem_relogio = code.find("no_clock") != std::string::npos;
        row.sem_funcionario = code.find("no_employee") != std::string::npos;
        s.queue.stuck.push_back(std::move(row));
      }
    }
  }
  return s;
}

}  // namespace pontalis::status
