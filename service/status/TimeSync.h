#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "drivers/ClockTime.h"
#include "base/LogSink.h"

namespace pontalis::status {

// Sets the clock with serial `serial`, or every clock when none, to the
// server's time. The report: {"ok": every named clock was set, "clocks":
// [{"serial","model","address","result":"set"|"não suportado"|"falhou",
// "error"}]}, plus "error" when the serial names no active clock. Each clock
// set gives an "Info" line.
nlohmann::ordered_json SyncClockTimes(ClockTime& clock_time, const std::vector<ClockTarget>& clocks,
                                      const std::optional<std::string>& serial, LogSink& log);

// The "Info" line of a clock set to the server's time.
std::string ClockSetText(const ClockTarget& clock, std::optional<long long> drift_seconds);

}  // namespace pontalis::status
