#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "host/ServiceManager.h"

namespace pontalis {

class ServiceThread;

// The service's event handlers. Each receives the "accepted" flag, true
// unless an earlier handler refused; a handler refuses by setting it false.
class ServiceHandlers {
 public:
  virtual ~ServiceHandlers() = default;
  virtual void ServiceStart(bool& started) = 0;
  virtual void ServiceExecute(ServiceThread& thread) = 0;
  virtual void ServiceStop(bool& stopped) = 0;
  virtual void ServicePause(bool& paused) = 0;
  virtual void ServiceContinue(bool& continued) = 0;
};

// The service thread: starts the service, runs the execute handler and
// handles control requests, which the manager's thread queues through
// Control. Every status change is reported to the manager; a refused report
// and any failure escaping a handler go to the event log under the service
// name ("Service failed on <operation>: <reason>"). A failed control request
// reports its earlier status again; a failed start or execute ends the
// service.
class ServiceThread : public ServiceProcess {
 public:
  ServiceThread(ServiceHandlers& handlers, ServiceManager& manager, std::string service_name);

  void ServiceMain() override;
  void Control(ControlRequest request) override;

  bool Terminated() const;
  // Handles the queued control requests; with `wait_for_termination`, keeps
  // waiting for and handling requests until the thread is told to terminate.
  // After a pause the thread waits here, suspended, until the next request.
  void ProcessRequests(bool wait_for_termination);

  ServiceStatus Status() const;

 private:
  void Handle(ControlRequest request);
  void Report(ServiceStatus status);
  void ReportFailure(const std::string& operation, const std::string& reason);

  ServiceHandlers& handlers_;
  ServiceManager& manager_;
  const std::string service_name_;

  mutable std::mutex mutex_;
  std::condition_variable requested_;
  std::deque<ControlRequest> requests_;
  bool terminated_ = false;
  ServiceStatus status_ = ServiceStatus::kStopped;
};

}  // namespace pontalis
