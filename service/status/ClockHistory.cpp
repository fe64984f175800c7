/*
 * Keeps each clock's punch counts per hour, its offline periods and its total in memory behind one
 * mutex, mirrored in a JSON file. Record feeds in each cycle, and Prune drops hours and closed
 * periods older than kDays. Save writes a temporary file and moves it over the real one. View
 * turns the hourly counts into per-day counts, labels and the quiet warning. Hours are keyed as
 * whole hours since the epoch, and local days are found by mapping local midnights onto those
 * numbers.
 */
#include "status/ClockHistory.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/LocalTime.h"
#include "status/FileMoveOver.h"

namespace pontalis::status {
namespace {

using Json = nlohmann::ordered_json;
constexpr long long kHour = 3600;
// A history file larger than this is not read: it was not written by us.
constexpr std::uintmax_t kMaxFileBytes = 64ull * 1024 * 1024;

long long Seconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}
TimePoint FromSeconds(long long s) { return TimePoint(std::chrono::seconds(s)); }
// Floors toward negative infinity: 7199 s gives hour 1, and -1 s gives (-1 - 3600 + 1) / 3600 = -1
// rather than 0.
long long HourOf(TimePoint t) {
  const long long s = Seconds(t);
  return s >= 0 ? s / kHour : (s - kHour + 1) / kHour;
}

}  // namespace

TimePoint LocalMidnight(TimePoint t) {
  std::tm tm = ToLocalTime(static_cast<std::time_t>(Seconds(t)));
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // -1 lets mktime work out daylight saving itself, since midnight may fall on the other side of a
  // change from `t`. If mktime fails, `t` is returned unchanged.
  tm.tm_isdst = -1;
  const std::time_t midnight = std::mktime(&tm);
  return midnight == static_cast<std::time_t>(-1) ? t : FromSeconds(midnight);
}

ClockHistory::ClockHistory(std::string path) : path_(std::move(path)) {}

bool ClockHistory::Load(std::string* problem) {
  std::lock_guard lock(mutex_);
  // Cleared before any check, so every false return leaves an empty history and a reload never
  // mixes with old data.
  clocks_.clear();
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return true;
  // On error, file_size with an error_code returns the largest uintmax_t value, so a size that
  // cannot be read is refused as well.
  if (std::filesystem::file_size(path_, ec) > kMaxFileBytes) {
    if (problem) *problem = path_ + ": arquivo grande demais";
    return false;
  }
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // With exceptions off, bad JSON parses to a discarded value, which is not an object and so fails
  // the check below.
  const Json j = Json::parse(text.str(), nullptr, false);
  if (!j.is_object() || !j.contains("clocks") || !j["clocks"].is_object()) {
    if (problem) *problem = path_ + ": conteúdo inválido";
    return false;
  }
  for (const auto& [serial, c] : j["clocks"].items()) {
    // Once kClocksKept clocks are loaded, the rest of the file's clocks are skipped.
    if (!c.is_object() || clocks_.size() >= kClocksKept) continue;
    Clock clock;
    if (c.contains("total") && c["total"].is_number_integer()) {
      clock.total = std::max<long long>(0, c["total"].get<long long>());
    }
    if (c.contains("last_seen_hour") && c["last_seen_hour"].is_number_integer()) {
      clock.last_seen_hour = c["last_seen_hour"].get<long long>();
    }
    if (c.contains("hours") && c["hours"].is_array()) {
      for (const Json& h : c["hours"]) {
        if (h.is_array() && h.size() == 2 && h[0].is_number_integer() && h[1].is_number_integer() &&
            h[1].get<long long>() > 0) {
          clock.hours[h[0].get<long long>()] += h[1].get<long long>();
        }
      }
    }
    if (c.contains("offline") && c["offline"].is_array()) {
      for (const Json& p : c["offline"]) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_number_integer()) continue;
        OfflinePeriod period{FromSeconds(p[0].get<long long>()), std::nullopt};
        // A null or non-integer end leaves the period open.
        if (p[1].is_number_integer()) period.to = FromSeconds(p[1].get<long long>());
        clock.offline.push_back(period);
      }
    }
    clocks_[serial] = std::move(clock);
  }
  return true;
}

std::optional<std::string> ClockHistory::Save() const {
  Json j;
  j["version"] = 1;
  Json clocks = Json::object();
  {
    std::lock_guard lock(mutex_);
    for (const auto& [serial, clock] : clocks_) {
      Json c;
      c["total"] = clock.total;
      c["last_seen_hour"] = clock.last_seen_hour;
      c["hours"] = Json::array();
      for (const auto& [hour, count] : clock.hours)
        c["hours"].push_back(Json::array({hour, count}));
      c["offline"] = Json::array();
      for (const OfflinePeriod& p : clock.offline) {
        c["offline"].push_back(
            Json::array({Seconds(p.from), p.to ? Json(Seconds(*p.to)) : Json(nullptr)}));
      }
      clocks[serial] = std::move(c);
    }
  }
  j["clocks"] = std::move(clocks);
  // Writing to a side file and moving it over leaves the old file whole if writing fails partway.
  // The temporary file is removed on each failure path.
  const std::string temp = path_ + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return "não foi possível criar " + temp;
    out << j.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
    // Flushing before the check makes a buffered write error show in the stream state.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return "não foi possível gravar " + temp;
    }
  }
  if (auto failure = MoveFileOver(temp, path_)) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return "não foi possível substituir " + path_ + ": " + *failure;
  }
  return std::nullopt;
}

void ClockHistory::Record(const CycleOutcome& outcome, const std::map<std::string, bool>& offline,
                          const std::map<std::string, TimePoint>& offline_since) {
  std::lock_guard lock(mutex_);
  // All of a cycle's stored punches are counted in the hour the cycle ended, not the hour each
  // punch was made.
  const long long hour = HourOf(outcome.ended);
  for (const ClockOutcome& o : outcome.collection.clocks) {
    // Once kClocksKept clocks are known, new clocks are ignored while known clocks keep updating.
    if (!clocks_.contains(o.numero_serie) && clocks_.size() >= kClocksKept) continue;
    Clock& clock = clocks_[o.numero_serie];
    // Set even when nothing was imported, so a polled clock counts as seen and Prune keeps it.
    clock.last_seen_hour = hour;
    if (o.imported > 0) {
      clock.hours[hour] += o.imported;
      clock.total += o.imported;
    }
  }
  for (const auto& [serial, is_offline] : offline) {
    const auto found = clocks_.find(serial);
    if (found == clocks_.end()) continue;
    std::vector<OfflinePeriod>& periods = found->second.offline;
    // A period is open when the last one has no end. A new period opens only when none is open, so
    // repeated offline cycles do not stack periods.
    const bool open = !periods.empty() && !periods.back().to;
    if (is_offline && !open) {
      const auto since = offline_since.find(serial);
      periods.push_back({since != offline_since.end() ? since->second : outcome.ended, {}});
      // At most one period is added per call, so dropping one keeps the list at kOfflineKept.
      if (periods.size() > kOfflineKept) periods.erase(periods.begin());
    } else if (!is_offline && open) {
      periods.back().to = outcome.ended;
    }
  }
}

void ClockHistory::Prune(TimePoint now) {
  std::lock_guard lock(mutex_);
  // With kDays 35, the cutoff is the current hour minus 840; hours below it are erased.
  const long long oldest = HourOf(now) - static_cast<long long>(kDays) * 24;
  for (auto it = clocks_.begin(); it != clocks_.end();) {
    Clock& clock = it->second;
    clock.hours.erase(clock.hours.begin(), clock.hours.lower_bound(oldest));
    std::erase_if(clock.offline,
                  [&](const OfflinePeriod& p) { return p.to && HourOf(*p.to) < oldest; });
    if (clock.last_seen_hour < oldest && clock.hours.empty()) {
      it = clocks_.erase(it);
    } else {
      ++it;
    }
  }
}

void ClockHistory::AddPunches(const std::string& serial, TimePoint when, long long count) {
  std::lock_guard lock(mutex_);
  Clock& clock = clocks_[serial];
  clock.hours[HourOf(when)] += count;
  clock.total += count;
  // max keeps a punch added for a past hour from moving last_seen_hour backwards.
  clock.last_seen_hour = std::max(clock.last_seen_hour, HourOf(when));
}

long long ClockHistory::CountBetween(const Clock& clock, TimePoint from, TimePoint to) const {
  long long n = 0;
  const long long first = HourOf(from);
  const long long end = HourOf(to);
  // Half-open: from the hour containing `from` up to, but not including, the hour containing `to`.
  for (auto it = clock.hours.lower_bound(first); it != clock.hours.end() && it->first < end; ++it)
    n += it->second;
  return n;
}

std::optional<TimePoint> ClockHistory::QuietSince(const Clock& clock, TimePoint now) const {
  if (clock.hours.empty()) return std::nullopt;
  const TimePoint midnight = LocalMidnight(now);
  // Hours of the day (counted from local midnight) in which this weekday
  // usually has punches.
  auto usual = [&](long long hour_of_day) {
    int weeks = 0;
    for (int k = 1; k <= kUsualWeeks; ++k) {
      const TimePoint day =
          LocalMidnight(midnight - std::chrono::hours(24 * 7 * k) + std::chrono::hours(12));
      const TimePoint from = day + std::chrono::hours(hour_of_day);
      if (CountBetween(clock, from, from + std::chrono::hours(1)) > 0) ++weeks;
    }
    // With 4 weeks and a minimum of 3, an hour with punches on 3 of the last 4 same weekdays is
    // usual.
    return weeks >= kUsualMin;
  };
  // The end of the last hour with a punch.
  const long long last_hour = clock.hours.rbegin()->first;
  // For example, a last punch hour of 100 gives 101 × 3600 s, the end of that hour.
  const TimePoint last_punch = FromSeconds((last_hour + 1) * kHour);
  const TimePoint quiet_from = std::max(last_punch, midnight);
  int quiet_usual_hours = 0;
  for (long long h = 0; h < 24; ++h) {
    const TimePoint from = midnight + std::chrono::hours(h);
    const TimePoint to = from + std::chrono::hours(1);
    // Only today's whole hours that have already passed and start at or after quiet_from are
    // counted.
    if (from < quiet_from || to > now) continue;
    if (usual(h)) ++quiet_usual_hours;
  }
  // Two usual hours without a punch give the end of the last punch hour, which can be before
  // today's midnight.
  if (quiet_usual_hours >= kQuietHours) return last_punch;
  return std::nullopt;
}

std::optional<ClockHistoryView> ClockHistory::View(const std::string& serial, TimePoint now) const {
  std::lock_guard lock(mutex_);
  const auto found = clocks_.find(serial);
  if (found == clocks_.end()) return std::nullopt;
  const Clock& clock = found->second;
  ClockHistoryView view;
  view.serial = serial;
  view.total = clock.total;
  // The last seven local days, today last.
  std::vector<TimePoint> starts{LocalMidnight(now)};
  while (starts.size() < 7) {
    // Stepping 12 hours back from a midnight and taking that day's midnight gives the previous
    // local day, whatever its length.
    starts.insert(starts.begin(), LocalMidnight(starts.front() - std::chrono::hours(12)));
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    // Today runs to an hour past `now`, so the hour still running is included.
    const TimePoint end = i + 1 < starts.size() ? starts[i + 1] : now + std::chrono::hours(1);
    view.last_days.push_back(CountBetween(clock, starts[i], end));
    const std::tm tm = ToLocalTime(static_cast<std::time_t>(Seconds(starts[i])));
    char label[8];
    // The modulo keeps each number to two digits, so "dd/mm" fits the 8-byte buffer.
    std::snprintf(label, sizeof label, "%02d/%02d", tm.tm_mday % 100, (tm.tm_mon + 1) % 100);
    view.day_labels.push_back(label);
  }
  view.today = view.last_days.back();
  // last_days always has 7 entries, so the second to last is yesterday.
  view.yesterday = view.last_days[view.last_days.size() - 2];
  view.quiet_since = QuietSince(clock, now);
  // Walking from the newest gives the latest 5, newest first.
  for (auto it = clock.offline.rbegin(); it != clock.offline.rend() && view.offline.size() < 5;
       ++it) {
    view.offline.push_back(*it);
  }
  return view;
}

}  // namespace pontalis::status
