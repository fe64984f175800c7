#pragma once

#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/LogSink.h"
#include "drivers/ClockTime.h"

namespace pontalis::status {

struct TimeSyncOptions {
  // A clock is set only when it is off by more than this (SYNC_TIME_MIN_S).
  int min_drift_s = 2;
  // Reads every clock and says what would be done; sets none.
  bool dry_run = false;
  // The server's time (tests); empty: the system's.
  std::function<std::time_t()> now;
};

// Sets the clock with serial `serial`, or every clock when none, to the
// server's time when it is off by more than options.min_drift_s; each clock's
// drift is read first, and again at once after a setting. The report:
// {"ok": every named clock answered and was set or needed no setting,
// "dry_run", "clocks": [{"serial","model","address","result","drift_before_s",
// "time_before","drift_after_s","time_after","error"}]}, result being "set",
// "em dia" (within the limit, left alone), "seria acertado" (dry run),
// "sem comunicação" (the drift could not be read), "não suportado" or
// "falhou" (the setting failed); plus "error" when the serial names no
// active clock. Each clock set gives an "Info" line.
nlohmann::ordered_json SyncClockTimes(ClockTime& clock_time, const std::vector<ClockTarget>& clocks,
                                      const std::optional<std::string>& serial, LogSink& log,
                                      const TimeSyncOptions& options = {});

// The "Info" line of a clock set to the server's time.
std::string ClockSetText(const ClockTarget& clock, std::optional<long long> drift_seconds);

// A clock's time as the report shows it: the server's local time plus the
// drift, "YYYY-MM-DD HH:MM:SS".
std::string ClockTimeText(std::time_t server_now, long long drift_seconds);

}  // namespace pontalis::status
