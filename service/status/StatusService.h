#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "alerts/AlertSender.h"
#include "base/CycleOutcome.h"
#include "base/LogSink.h"
#include "host/ServiceManager.h"
#include "settings/Settings.h"
#include "status/AlertEvents.h"
#include "status/ClockHistory.h"
#include "status/AuditTrail.h"
#include "status/ClockTimeKeeper.h"
#include "status/OperatorQueue.h"
#include "status/OperatorToken.h"
#include "status/PageSession.h"
#include "status/StatusDesk.h"
#include "status/StatusModel.h"
#include "status/StatusRoutes.h"
#include "status/StatusServer.h"

namespace pontalis::status {

// The operator's view inside the running service: the status model, its
// file, the alerts, the service manager's status text and the endpoint.
// The cycle hooks and RunOperatorRequests run on the main thread; the desk
// functions on the endpoint's threads.
class StatusService : public StatusDesk {
 public:
  struct Hooks {
    // Makes the cycle timer fire now; false when it cannot (a cycle runs,
    // the service is stopping).
    std::function<bool()> fire_now;
    // Lets the main loop run the queued operator requests between cycles,
    // without starting a cycle.
    std::function<void()> wake;
    // Whether the timer's tick was taken and its cycle is about to begin.
    std::function<bool()> cycle_pending;
    // Whether the service manager has paused the service.
    std::function<bool()> paused;
    // The operator work that runs on the main thread between cycles.
    std::function<Report(const ImportOrder& order)> import_afd;
    std::function<Report(const std::optional<std::string>& serial, bool dry_run)> sync_time;
  };

  // How long a handed-over request may wait for the main thread.
  static constexpr std::chrono::minutes kRequestLimit{10};
  // An endpoint that cannot start is tried again this often, this many times
  // in all, before the failure is logged: the system's HTTP service may be
  // starting along with ours, or a copy that is ending may still hold the port.
  static constexpr std::chrono::seconds kEndpointRetryDelay{1};
  static constexpr int kEndpointAttempts = 30;

  StatusService(LogSink& log, ServiceManager& manager, std::string event_source,
                const Settings& settings, std::string status_file,
                std::chrono::milliseconds interval, Hooks hooks);
  ~StatusService() override;

  // Takes over the saved status, reads or creates the operator's credential
  // (Pontalis.token beside the status file, in the data folder) and starts
  // the endpoint; when the endpoint cannot start yet, keeps trying in the
  // background and logs why it gave up.
  void Start();
  // Takes over the saved status only, with no endpoint: a single cycle's
  // run, which then writes its own status file after the cycle.
  void RestoreSaved();
  // Stops the endpoint; requests still waiting get no report.
  void Stop();
  // The endpoint's port; 0 when it does not run.
  int EndpointPort() const;
  // The install's credential, as Start read or made it.
  const OperatorCredential& Credential() const { return credential_; }

  // Main thread.
  void CycleStarting(TimePoint now);
  void CycleEnded(const CycleOutcome& outcome);
  int RunOperatorRequests();
  // Drift readings after cycles (optional).
  void SetClockTimeKeeper(std::unique_ptr<ClockTimeKeeper> keeper);
  // Where alerts go (optional; set before Start). Start sends "started",
  // Stop sends "stopping" and then lets the sender deliver what it holds.
  void SetAlertSender(std::unique_ptr<alerts::AlertSender> sender);
  // The clocks' history (optional; set before Start): read now, then
  // written after each cycle.
  void SetHistory(std::unique_ptr<ClockHistory> history);
  StatusModel& Model() { return model_; }
  ClockTimeKeeper* Keeper() { return keeper_.get(); }

  // StatusDesk.
  StatusSnapshot Snapshot() override;
  CollectAnswer CollectNow() override;
  std::optional<Report> ImportAfd(const ImportOrder& order) override;
  std::optional<Report> SyncTime(const std::optional<std::string>& serial, bool dry_run) override;
  std::optional<Report> ClockKey(const std::string& serial,
                                 const std::optional<std::string>& accept) override;
  void Audit(const std::string& via, const std::string& action) override;
  std::vector<AuditEntry> AuditEntries() override;

 private:
  void WriteFile();
  std::optional<Report> HandOver(OperatorQueue::Task task);
  // One attempt to start the endpoint; logs where it listens on success.
  bool StartEndpoint(const std::string& host, int port, std::string& error);

  LogSink& log_;
  ServiceManager& manager_;
  const std::string event_source_;
  const Settings settings_;
  const std::string status_file_;
  const std::chrono::milliseconds interval_;
  Hooks hooks_;
  StatusModel model_;
  OperatorQueue queue_;
  std::unique_ptr<ClockTimeKeeper> keeper_;
  AlertEvents events_;
  std::unique_ptr<ClockHistory> history_;
  bool history_failed_ = false;  // a failed write was logged; told again once it works
  std::unique_ptr<alerts::AlertSender> alerts_;
  bool alerts_started_ = false;
  OperatorCredential credential_;
  EndpointAccess access_;
  PageSessions sessions_;
  AuditTrail audit_;
  mutable std::mutex server_mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::unique_ptr<StatusServer> server_;
  std::thread starter_;  // the retries of an endpoint that did not start at once
};

}  // namespace pontalis::status
