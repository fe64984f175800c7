#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "status/AuditTrail.h"
#include "status/StatusSnapshot.h"

namespace pontalis::status {

// What the endpoint asks of the running service. Called on the endpoint's
// threads.
struct CollectAnswer {
  enum Kind { kStarted, kRunning, kRefused };
  Kind kind = kStarted;
  TimePoint running_since;  // for kRunning: when the running cycle began
};

// An AFD import the endpoint received: the file it stored in the data
// folder (never a path a client named), the serial asked for (empty: the
// file's header names it), the name the client gave the file (for the
// report), and whether NSR gaps that the collection would never fill may be
// left behind.
struct ImportOrder {
  std::string path;
  std::string serial;
  std::string name;
  bool accept_gaps = false;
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
  virtual std::optional<Report> ImportAfd(const ImportOrder& order) = 0;
  virtual std::optional<Report> SyncTime(const std::optional<std::string>& serial,
                                         bool dry_run) = 0;
  // The key an HTTPS clock presents now and, with `accept`, its acceptance
  // (see ClockKeyReport); none when this desk cannot.
  virtual std::optional<Report> ClockKey(const std::string& serial,
                                         const std::optional<std::string>& accept) {
    (void)serial;
    (void)accept;
    return std::nullopt;
  }
  // The audit trail of operator actions (see AuditTrail).
  virtual void Audit(const std::string& via, const std::string& action) {
    (void)via;
    (void)action;
  }
  virtual std::vector<AuditEntry> AuditEntries() { return {}; }
};

}  // namespace pontalis::status
