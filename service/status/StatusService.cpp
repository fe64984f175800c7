/*
 * Links the clock-status model to everything around it. Each cycle's outcome updates the model,
 * history, alerts, the status file and the service manager's status text. Start restores the saved
 * status, loads or creates the operator credential, and starts the HTTP endpoint, retrying it on a
 * background thread; Stop undoes this in an order that lets every server thread be joined.
 * Operator actions go through queue_, which RunOperatorRequests drains. A sender set after Start
 * never gets ServiceStarted, and Stop sends ServiceStopping only when Start did send
 * ServiceStarted.
 */
#include "status/StatusService.h"

#include <algorithm>
#include <filesystem>

#include "status/CycleFailureLines.h"
#include "base/DataDirectory.h"
#include "drivers/ClockTrust.h"
#include "status/ClockPinning.h"
#include "status/OfflineAlerts.h"
#include "status/StatusAddress.h"
#include "status/StatusFile.h"
#include "status/StatusRoutes.h"
#include "status/StatusSummary.h"

namespace pontalis::status {

namespace fs = std::filesystem;

StatusService::StatusService(LogSink& log, ServiceManager& manager, std::string event_source,
                             const Settings& settings, std::string status_file,
                             std::chrono::milliseconds interval, Hooks hooks)
    : log_(log),
      manager_(manager),
      event_source_(std::move(event_source)),
      settings_(settings),
      status_file_(std::move(status_file)),
      interval_(interval),
      hooks_(std::move(hooks)),
      model_(settings.offline_after, std::chrono::system_clock::now()),
      queue_([this] {
        if (hooks_.wake) hooks_.wake();
      }),
      events_(settings),
      audit_(DataDirectory(settings.data_directory) + kAuditFileName, log) {}

// Stop may have run already. A joined starter_, a moved-out server and a cleared alerts_started_
// make a second call skip the join, the server and the stopping alert.
StatusService::~StatusService() { Stop(); }

void StatusService::RestoreSaved() {
  std::string problem;
  // A result that is absent with an empty problem is not logged. One that is absent with a problem
  // is logged.
  if (const auto saved = ReadStatusFile(status_file_, &problem)) {
    model_.Restore(*saved);
  } else if (!problem.empty()) {
    log_.GeraLog("Erro", "Situação anterior não lida: " + problem);
  }
}

void StatusService::Start() {
  RestoreSaved();
  if (alerts_) {
    alerts_->Send(events_.ServiceStarted(std::chrono::system_clock::now()));
    alerts_started_ = true;
  }
  model_.SetNextCycle(std::chrono::system_clock::now() +
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(interval_));

  // data_directory is the status file's directory with a trailing separator, such as "C:\d\" for
  // "C:\d\status.json", or empty so that file names stay relative.
  const std::string directory = fs::path(status_file_).parent_path().string();
  const std::string data_directory =
      directory.empty() ? std::string()
                        : directory + static_cast<char>(fs::path::preferred_separator);
  std::string token_error;
  credential_ = LoadOrCreateCredential(data_directory + kTokenFileName, token_error);
  // Without a credential the endpoint is not started, but cycles still run.
  if (credential_.token.empty()) {
    log_.GeraLog("Erro", "Credencial do operador não criada: " + token_error +
                             "; o painel de situação não será iniciado");
    return;
  }
  // A configured status_token takes the place of the generated one. A negative import_max_bytes
  // becomes 0.
  access_.token = settings_.status_token.empty() ? credential_.token : settings_.status_token;
  access_.install_id = credential_.install_id;
  access_.sessions = &sessions_;
  access_.upload_directory = data_directory;
  access_.import_max_bytes = static_cast<std::uint64_t>(std::max(0LL, settings_.import_max_bytes));

  const EndpointPlan plan = PlanEndpoint(settings_.status_address, access_.token);
  if (!plan.enabled) {
    log_.GeraLog("Info", "Painel de situação desligado: " + plan.why);
    return;
  }
  std::string error;
  // A failed first start is retried on starter_, for kEndpointAttempts tries in all, with
  // kEndpointRetryDelay between them. The wait ends as soon as Stop sets stopping_. error carries
  // the last failure into the log.
  if (StartEndpoint(plan.host, plan.port, error)) return;
  starter_ = std::thread([this, plan, error]() mutable {
    for (int attempt = 1; attempt < kEndpointAttempts; ++attempt) {
      {
        std::unique_lock lock(server_mutex_);
        if (stopping_changed_.wait_for(lock, kEndpointRetryDelay, [this] { return stopping_; }))
          return;
      }
      if (StartEndpoint(plan.host, plan.port, error)) return;
    }
    log_.GeraLog("Erro", "Painel de situação não iniciado: " + error);
  });
}

// Each request runs HandleStatusRequest with access_. The import route is streamed and bounded by
// import_max_bytes.
bool StatusService::StartEndpoint(const std::string& host, int port, std::string& error) {
  std::unique_ptr<StatusServer> server = StartStatusServer(
      host, port,
      [this](const StatusRequest& request) { return HandleStatusRequest(request, *this, access_); },
      error, StreamedRoute{kImportRoute, access_.import_max_bytes});
  if (!server) return false;
  {
    std::lock_guard lock(server_mutex_);
    if (stopping_) return true;  // stopped meanwhile: the server goes again at once
    server_ = std::move(server);
  }
  log_.GeraLog("Info", "Painel de situação em http://" + settings_.status_address + "/");
  return true;
}

void StatusService::Stop() {
  {
    // stopping_ is set under the mutex, so the starter either sees it before waiting or is woken
    // by notify_all.
    std::lock_guard lock(server_mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  if (starter_.joinable()) starter_.join();
  // Then the queue: a request thread waiting for its report is let go, so
  // the server's threads can be joined.
  queue_.Close();
  std::unique_ptr<StatusServer> server;
  {
    std::lock_guard lock(server_mutex_);
    server = std::move(server_);
  }
  // Destroyed outside the lock, because destroying it joins its workers, which may still be
  // running handlers.
  server.reset();
  if (alerts_) {
    if (alerts_started_) alerts_->Send(events_.ServiceStopping(std::chrono::system_clock::now()));
    alerts_started_ = false;
    alerts_->Stop();
  }
}

int StatusService::EndpointPort() const {
  std::lock_guard lock(server_mutex_);
  // 0 while no server is running.
  return server_ ? server_->Port() : 0;
}

void StatusService::CycleStarting(TimePoint now) { model_.SetCycleRunning(now); }

void StatusService::CycleEnded(const CycleOutcome& outcome) {
  LogCycleFailures(outcome, log_);
  // The same transitions feed the event-log report and the alerts below.
  const std::vector<ClockTransition> transitions = model_.Apply(outcome);
  ReportTransitions(transitions, log_, manager_, event_source_);
  if (keeper_) keeper_->AfterCycle(outcome.ended);
  if (history_) {
    std::map<std::string, bool> offline;
    std::map<std::string, TimePoint> since;
    // History gets each clock's offline flag and failing-since time as they stand after Apply.
    for (const ClockStatus& c : model_.Snapshot().clocks) {
      offline[c.serial] = c.state == ClockState::kOffline;
      if (c.failing_since) since[c.serial] = *c.failing_since;
    }
    history_->Record(outcome, offline, since);
    history_->Prune(outcome.ended);
    if (const auto failure = history_->Save()) {
      // Only the first failure and the first recovery are logged. For example, three failed saves
      // followed by one success give two lines.
      if (!history_failed_) log_.GeraLog("Erro", "Histórico não gravado: " + *failure);
      history_failed_ = true;
    } else if (history_failed_) {
      history_failed_ = false;
      log_.GeraLog("Info", "Histórico gravado novamente");
    }
  }
  // Worked out even without a sender, so that what is told once stays told.
  for (const alerts::Alert& alert : events_.AfterCycle(outcome, transitions, Snapshot())) {
    if (alerts_) alerts_->Send(alert);
  }
  // The next cycle is timed from the end of this one, not from its start.
  model_.SetNextCycle(std::chrono::system_clock::now() +
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(interval_));
  WriteFile();
  manager_.ReportStatusText(StatusSummary(model_.Snapshot()));
}

int StatusService::RunOperatorRequests() {
  const int ran = queue_.RunPending();
  // The status file is rewritten only when at least one task ran.
  if (ran > 0) WriteFile();
  return ran;
}

void StatusService::SetHistory(std::unique_ptr<ClockHistory> history) {
  history_ = std::move(history);
  std::string problem;
  if (history_ && !history_->Load(&problem)) {
    log_.GeraLog("Erro", "Histórico anterior não lido: " + problem);
  }
}

void StatusService::SetAlertSender(std::unique_ptr<alerts::AlertSender> sender) {
  alerts_ = std::move(sender);
}

void StatusService::SetClockTimeKeeper(std::unique_ptr<ClockTimeKeeper> keeper) {
  keeper_ = std::move(keeper);
}

StatusSnapshot StatusService::Snapshot() {
  // Adds what the model does not hold: the paused flag, names and places from settings, history
  // views and alert counters.
  StatusSnapshot snapshot = model_.Snapshot();
  snapshot.service.paused = hooks_.paused && hooks_.paused();
  const TimePoint now = std::chrono::system_clock::now();
  for (ClockStatus& c : snapshot.clocks) {
    if (const auto it = settings_.clock_sections.find(c.serial);
        it != settings_.clock_sections.end()) {
      c.name = it->second.nome;
      c.place = it->second.local;
    }
    if (history_) {
      if (auto view = history_->View(c.serial, now)) snapshot.history.push_back(std::move(*view));
    }
  }
  if (alerts_) {
    snapshot.counters.alerts_sent = alerts_->Sent();
    snapshot.counters.alerts_failed = alerts_->Failed();
  }
  return snapshot;
}

CollectAnswer StatusService::CollectNow() {
  const TimePoint now = std::chrono::system_clock::now();
  // A value from MarkCycleRunning means a cycle has been running since that time. Otherwise the
  // mark is set and fire_now is asked to start a cycle; having no fire_now hook counts as started.
  if (const auto running = model_.MarkCycleRunning(now)) {
    return {CollectAnswer::kRunning, *running};
  }
  if (!hooks_.fire_now || hooks_.fire_now()) return {CollectAnswer::kStarted, now};
  // Its tick was taken (the main loop runs the operator's requests before
  // that cycle): the cycle comes without this request, and it is the one
  // asked for.
  if (hooks_.cycle_pending && hooks_.cycle_pending()) return {CollectAnswer::kStarted, now};
  // The timer is off: a cycle began since the mark (it keeps its own), or
  // the service is stopping and no cycle comes.
  if (const auto running = model_.ClearCycleRunning(now)) {
    return {CollectAnswer::kRunning, *running};
  }
  return {CollectAnswer::kRefused, now};
}

std::optional<StatusDesk::Report> StatusService::HandOver(OperatorQueue::Task task) {
  // ImportAfd and SyncTime both pass through here, so their hooks run on whichever thread drains
  // queue_ in RunOperatorRequests, bounded by kRequestLimit.
  return queue_.Submit(std::move(task), kRequestLimit);
}

std::optional<StatusDesk::Report> StatusService::ImportAfd(const ImportOrder& order) {
  // Without a hook, the answer comes at once and nothing is queued.
  if (!hooks_.import_afd) return Report{{"ok", false}, {"error", "importação indisponível"}};
  return HandOver([this, order] {
    Report report = hooks_.import_afd(order);
    // A report without "ok" counts as a success, so only an explicit false sends ImportFailed.
    if (alerts_ && report.is_object() && report.value("ok", true) == false) {
      alerts_->Send(events_.ImportFailed(order.serial, report.value("error", std::string("?")),
                                         std::chrono::system_clock::now()));
    }
    return report;
  });
}

std::optional<StatusDesk::Report> StatusService::SyncTime(const std::optional<std::string>& serial,
                                                          bool dry_run) {
  if (!hooks_.sync_time) return Report{{"ok", false}, {"error", "acerto de hora indisponível"}};
  auto report = HandOver([this, serial, dry_run] { return hooks_.sync_time(serial, dry_run); });
  // The drifts just read replace the hourly reading at once: the page, the
  // API and the metrics never show a drift from before a setting.
  if (report && report->contains("clocks") && (*report)["clocks"].is_array()) {
    const TimePoint now = std::chrono::system_clock::now();
    for (const Report& clock : (*report)["clocks"]) {
      // Takes drift_after_s when present and falls back to drift_before_s. Entries that lack an
      // integer value or a serial are skipped.
      const char* key = clock.contains("drift_after_s") ? "drift_after_s" : "drift_before_s";
      if (clock.contains(key) && clock[key].is_number_integer() && clock.contains("serial"))
        model_.SetDrift(clock["serial"].get<std::string>(), clock[key].get<long long>(), now);
    }
    WriteFile();
  }
  return report;
}

std::optional<StatusDesk::Report> StatusService::ClockKey(
    const std::string& serial, const std::optional<std::string>& accept) {
  // Runs on the caller's thread, not through queue_.
  const auto http = MakeHttpClient();
  const int timeout_ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(settings_.https_connect_timeout)
          .count());
  return ClockKeyReport(DataDirectory(settings_.data_directory) + kPinsFileName, serial, *http,
                        timeout_ms, accept);
}

void StatusService::Audit(const std::string& via, const std::string& action) {
  audit_.Record(via, action);
}

std::vector<AuditEntry> StatusService::AuditEntries() { return audit_.Entries(); }

void StatusService::WriteFile() {
  StatusSnapshot snapshot = Snapshot();
  snapshot.saved_at = std::chrono::system_clock::now();
  // Every failure is logged; there is no once-only flag as there is for history.
  if (const auto failure = WriteStatusFile(status_file_, snapshot)) {
    log_.GeraLog("Erro", "Situação não gravada: " + *failure);
  }
}

}  // namespace pontalis::status
