#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/CycleOutcome.h"
#include "status/TimeText.h"

namespace pontalis::status {

// A span during which a clock was offline; `to` is empty while it lasts.
struct OfflinePeriod {
  TimePoint from;
  std::optional<TimePoint> to;
};

// What the page and the metrics show of one clock's history.
struct ClockHistoryView {
  std::string serial;
  long long today = 0;      // punches stored since local midnight
  long long yesterday = 0;  // punches stored the local day before
  // Punches stored per local day, the oldest first, today last (7 days).
  std::vector<long long> last_days;
  std::vector<std::string> day_labels;   // "dd/mm" of each of those days
  long long total = 0;                   // stored since the history began
  std::optional<TimePoint> quiet_since;  // set: no punch during usual hours since then
  std::vector<OfflinePeriod> offline;    // the latest first, at most 5
};

// Each clock's punches stored per hour for the last kDays days, its offline
// periods and a running total, kept in one JSON file in the data folder
// (rewritten whole, by a move over the old one, after each cycle) so that
// it survives restarts and never grows past its bound. Every member
// function holds one mutex: the cycle writes, the endpoint reads.
class ClockHistory {
 public:
  static constexpr int kDays = 35;
  static constexpr size_t kOfflineKept = 50;  // per clock
  static constexpr size_t kClocksKept = 500;  // clocks not seen for kDays go first
  // A clock that stores punches in an hour of a weekday on at least this
  // many of the last kUsualWeeks same weekdays counts that hour as usual.
  static constexpr int kUsualWeeks = 4;
  static constexpr int kUsualMin = 3;
  // Usual hours passed without a punch before the warning.
  static constexpr int kQuietHours = 2;

  explicit ClockHistory(std::string path);

  // Reads the file; a missing file is an empty history. False with why when
  // it could not be read (the history then starts empty).
  bool Load(std::string* problem);
  // Writes the file; empty on success, else why.
  std::optional<std::string> Save() const;

  // Adds a cycle's stored punches to the hour it ended in, and opens or
  // closes offline periods for the clocks named (serial → offline now).
  void Record(const CycleOutcome& outcome, const std::map<std::string, bool>& offline,
              const std::map<std::string, TimePoint>& offline_since);
  // Drops what is older than kDays before `now`.
  void Prune(TimePoint now);

  std::optional<ClockHistoryView> View(const std::string& serial, TimePoint now) const;

  // Test aid: punches stored in the hour that contains `when`.
  void AddPunches(const std::string& serial, TimePoint when, long long count);

 private:
  struct Clock {
    std::map<long long, long long> hours;  // hour number since the epoch → punches
    std::vector<OfflinePeriod> offline;    // the oldest first
    long long total = 0;
    long long last_seen_hour = 0;
  };
  long long CountBetween(const Clock& clock, TimePoint from, TimePoint to) const;
  std::optional<TimePoint> QuietSince(const Clock& clock, TimePoint now) const;

  const std::string path_;
  mutable std::mutex mutex_;
  std::map<std::string, Clock> clocks_;
};

// The history's file name in the data folder.
inline constexpr const char* kHistoryFileName = "Pontalis.history.json";

// Local midnight of the day that contains `t`.
TimePoint LocalMidnight(TimePoint t);

}  // namespace pontalis::status
