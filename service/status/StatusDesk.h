#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "status/StatusSnapshot.h"

namespace pontalis::status {

// What the endpoint asks of the running service. Called on the endpoint's
// threads.
struct CollectAnswer {
  enum Kind { kStarted, kRunning, kRefused };
  Kind kind = kStarted;
  TimePoint running_since;  // for kRunning: when the running cycle began
};

class StatusDesk {
 public:
  using Report = nlohmann::ordered_json;
  virtual ~StatusDesk() = default;

  virtual StatusSnapshot Snapshot() = 0;
  // Asks for a cycle now.
  virtual CollectAnswer CollectNow() = 0;
  // Hand the work to the main thread and wait for its report; none when it
  // did not come in time or the service is stopping.
  virtual std::optional<Report> ImportAfd(const std::string& path, const std::string& serial) = 0;
  virtual std::optional<Report> SyncTime(const std::optional<std::string>& serial) = 0;
};

}  // namespace pontalis::status
