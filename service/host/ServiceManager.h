#pragma once

#include <memory>
#include <optional>
#include <string>

namespace pontalis {

// The service's registration data and the data of every status report.
// Registered: own process, automatic start, normal error control, the local
// system account, no dependencies. Reported: the accepted controls stop,
// pause and continue, shutdown, with the wait hint below.
struct ServiceDefinition {
  std::string name = "Pontalis";
  std::string display_name = "Pontalis";
  std::string executable;  // full path of the program the manager starts
  int wait_hint_ms = 5000;
};

enum class ServiceStatus {
  kStopped,
  kStartPending,
  kStopPending,
  kRunning,
  kContinuePending,
  kPausePending,
  kPaused,
};

enum class ControlCode { kStop, kPause, kContinue, kInterrogate, kShutdown, kCustom };

struct ControlRequest {
  ControlCode code;
  int custom_code = 0;  // the number of a kCustom request
};

// What the service manager drives once the service runs.
class ServiceProcess {
 public:
  virtual ~ServiceProcess() = default;
  // The service's main entry; runs on its own thread (the service thread)
  // until the service has stopped.
  virtual void ServiceMain() = 0;
  // The control handler: called from the manager's thread with each request.
  virtual void Control(ControlRequest request) = 0;
};

// The operating system's service manager, as the program needs it.
//
// POSIX side (a systemd-style daemon): Install writes "<name>.service" into
// $PONTALIS_UNIT_DIR or /etc/systemd/system and, when it wrote to the latter
// and systemd is running, enables it with systemctl; Uninstall disables and
// removes it. Messages go to the terminal, events to syslog. Dispatch turns
// SIGTERM and SIGINT into stop, SIGUSR1 into pause and SIGUSR2 into continue;
// statuses go to $NOTIFY_SOCKET when it is set. The factory blocks those
// signals in the calling thread, so it must run before any other thread
// starts (every later thread inherits the mask).
//
// Windows side: the Service Control Manager (CreateService/DeleteService,
// StartServiceCtrlDispatcher, RegisterServiceCtrlHandler, SetServiceStatus
// with the wait hint and the accepted controls), message boxes and the
// application event log (event source as given).
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  // Registers the service; empty on success, else the system's reason.
  virtual std::optional<std::string> Install(const ServiceDefinition& service) = 0;
  // Removes the service; empty on success, else the system's reason.
  virtual std::optional<std::string> Uninstall(const ServiceDefinition& service) = 0;
  // The program a registration of this service already runs; none when the
  // service is not registered (or the manager cannot tell).
  virtual std::optional<std::string> RegisteredExecutable(const ServiceDefinition&) {
    return std::nullopt;
  }

  // Connects the process to the manager and blocks until the service has
  // stopped: runs process.ServiceMain() on a new thread when the manager
  // starts the service, passes every control request to process.Control()
  // and returns after ServiceMain has returned. Throws std::runtime_error
  // when the process cannot be connected.
  virtual void Dispatch(ServiceProcess& process) = 0;

  // Reports the service's status; empty when the manager took it, else the
  // system's reason for refusing it.
  virtual std::optional<std::string> ReportStatus(ServiceStatus status) = 0;
  // A one-line text for the manager's view of the service (systemd's
  // "STATUS="). Managers without such a text take it and drop it.
  virtual std::optional<std::string> ReportStatusText(const std::string& /*text*/) {
    return std::nullopt;
  }

  // A report for the person at the console (a message box on Windows);
  // `error` sends it to stderr (an error icon on Windows).
  virtual void ShowMessage(const std::string& text, bool error) = 0;
  // An error entry in the system's event log under the given source.
  virtual void LogEvent(const std::string& source, const std::string& text) = 0;
};

std::unique_ptr<ServiceManager> MakeServiceManager(const ServiceDefinition& service);

}  // namespace pontalis
