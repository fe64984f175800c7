/*
 * Runs a service's life on the thread the service manager provides. ServiceMain reports
 * start-pending, runs the start handler, reports running and then runs the execute handler, which
 * is expected to call ProcessRequests. Control, called on the manager's thread, queues requests
 * under mutex_ and wakes waiters through `requested_`. Handle turns each request into pending and
 * final status reports around the matching handler. A stop or shutdown sets terminated_, which
 * ends ProcessRequests. Handler failures and refused reports go to the event log.
 */
#include "host/ServiceThread.h"

#include <exception>

namespace pontalis {
namespace {

// The operation word in "Service failed on <operation>" messages; kCustom and any value outside
// the enumerators give "custom".
const char* OperationName(ControlCode code) {
  switch (code) {
    case ControlCode::kStop:
      return "stop";
    case ControlCode::kPause:
      return "pause";
    case ControlCode::kContinue:
      return "continue";
    case ControlCode::kInterrogate:
      return "interrogate";
    case ControlCode::kShutdown:
      return "shutdown";
    case ControlCode::kCustom:
      break;
  }
  return "custom";
}

// Must be called inside a catch block: it rethrows the exception being handled to read its text,
// e.g. what() of a std::runtime_error, or "unknown error" for anything else.
std::string CurrentReason() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

ServiceThread::ServiceThread(ServiceHandlers& handlers, ServiceManager& manager,
                             std::string service_name)
    : handlers_(handlers), manager_(manager), service_name_(std::move(service_name)) {}

// A refused or failing start reports stopped without running the execute handler; an execute
// failure is logged and the service still ends with a stopped report.
void ServiceThread::ServiceMain() {
  Report(ServiceStatus::kStartPending);
  try {
    bool started = true;
    handlers_.ServiceStart(started);
    if (!started) {
      Report(ServiceStatus::kStopped);
      return;
    }
  } catch (...) {
    ReportFailure("start", CurrentReason());
    Report(ServiceStatus::kStopped);
    return;
  }
  Report(ServiceStatus::kRunning);
  try {
    handlers_.ServiceExecute(*this);
  } catch (...) {
    ReportFailure("execute", CurrentReason());
  }
  Report(ServiceStatus::kStopped);
}

// Only queues the request, so the manager's thread returns at once; the work happens in
// ProcessRequests on the service thread.
void ServiceThread::Control(ControlRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  requested_.notify_all();  // also resumes a paused thread
}

bool ServiceThread::Terminated() const {
  std::lock_guard lock(mutex_);
  return terminated_;
}

ServiceStatus ServiceThread::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

// Without waiting, handles the requests queued now and returns. With waiting, returns only once
// terminated_ is set. Requests queued after termination stay in the queue.
void ServiceThread::ProcessRequests(bool wait_for_termination) {
  for (;;) {
    ControlRequest request{};
    {
      std::unique_lock lock(mutex_);
      if (wait_for_termination) {
        requested_.wait(lock, [this] { return terminated_ || !requests_.empty(); });
      }
      if (terminated_ || requests_.empty()) return;
      request = requests_.front();
      requests_.pop_front();
    }
    Handle(request);
  }
}

void ServiceThread::Handle(ControlRequest request) {
  // Saved so a refused or failing request can report the earlier status again. E.g. a pause
  // refused while running sends pause-pending, then running.
  const ServiceStatus before = Status();
  bool accepted = true;
  try {
    switch (request.code) {
      case ControlCode::kStop:
        Report(ServiceStatus::kStopPending);
        handlers_.ServiceStop(accepted);
        break;
      case ControlCode::kPause:
        Report(ServiceStatus::kPausePending);
        handlers_.ServicePause(accepted);
        if (accepted) Report(ServiceStatus::kPaused);
        break;
      case ControlCode::kContinue:
        Report(ServiceStatus::kContinuePending);
        handlers_.ServiceContinue(accepted);
        if (accepted) Report(ServiceStatus::kRunning);
        break;
      case ControlCode::kShutdown:
        // Shutdown calls no handler; it only reports stop-pending and, below, ends request
        // processing.
        Report(ServiceStatus::kStopPending);
        break;
      case ControlCode::kInterrogate:
        // Interrogate reports the current status unchanged.
        Report(before);
        break;
      case ControlCode::kCustom:
        break;  // the service defines no custom controls
    }
  } catch (...) {
    const std::string reason = CurrentReason();
    if (request.code == ControlCode::kCustom) {
      manager_.LogEvent(service_name_, "Service failed in custom message(" +
                                           std::to_string(request.custom_code) + "): " + reason);
    } else {
      ReportFailure(OperationName(request.code), reason);
    }
    accepted = false;
  }
  // A stop that is refused or fails reports the status it had before, but processing still ends
  // below.
  if (!accepted) Report(before);
  // Stop and shutdown end request processing whether or not the handler accepted; the notify wakes
  // ProcessRequests waiting for termination.
  if (request.code == ControlCode::kStop || request.code == ControlCode::kShutdown) {
    std::lock_guard lock(mutex_);
    terminated_ = true;
    requested_.notify_all();
  }
}

// status_ changes before the manager is told, so Status reflects the new state even when the
// manager refuses the report.
void ServiceThread::Report(ServiceStatus status) {
  {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  if (auto refused = manager_.ReportStatus(status)) manager_.LogEvent(service_name_, *refused);
}

void ServiceThread::ReportFailure(const std::string& operation, const std::string& reason) {
  manager_.LogEvent(service_name_, "Service failed on " + operation + ": " + reason);
}

}  // namespace pontalis
