#include <windows.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

#include "host/ServiceManager.h"
#include "platform/SystemError.h"
#include "platform/Utf16.h"

namespace pontalis {
namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string LastErrorText() { return SystemErrorText(::GetLastError()); }

// A Service Control Manager handle, closed on destruction.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScHandle() {
    if (handle_ != nullptr) ::CloseServiceHandle(handle_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

DWORD StateOf(ServiceStatus status) {
  switch (status) {
    case ServiceStatus::kStopped:
      return SERVICE_STOPPED;
    case ServiceStatus::kStartPending:
      return SERVICE_START_PENDING;
    case ServiceStatus::kStopPending:
      return SERVICE_STOP_PENDING;
    case ServiceStatus::kRunning:
      return SERVICE_RUNNING;
    case ServiceStatus::kContinuePending:
      return SERVICE_CONTINUE_PENDING;
    case ServiceStatus::kPausePending:
      return SERVICE_PAUSE_PENDING;
    case ServiceStatus::kPaused:
      return SERVICE_PAUSED;
  }
  return SERVICE_STOPPED;
}

bool IsPending(ServiceStatus status) {
  return status == ServiceStatus::kStartPending || status == ServiceStatus::kStopPending ||
         status == ServiceStatus::kContinuePending || status == ServiceStatus::kPausePending;
}

ControlRequest RequestOf(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return {ControlCode::kStop};
    case SERVICE_CONTROL_PAUSE:
      return {ControlCode::kPause};
    case SERVICE_CONTROL_CONTINUE:
      return {ControlCode::kContinue};
    case SERVICE_CONTROL_INTERROGATE:
      return {ControlCode::kInterrogate};
    case SERVICE_CONTROL_SHUTDOWN:
      return {ControlCode::kShutdown};
    default:
      return {ControlCode::kCustom, static_cast<int>(control)};
  }
}

// The program's path as the manager runs it: quoted, so a path with blanks
// cannot be read as a shorter program followed by arguments.
std::string CommandOf(const std::string& executable) {
  if (executable.size() >= 2 && executable.front() == '"') return executable;
  return "\"" + executable + "\"";
}

class WinServiceManager : public ServiceManager {
 public:
  explicit WinServiceManager(const ServiceDefinition& service) : service_(service) {}

  std::optional<std::string> Install(const ServiceDefinition& service) override {
    ScHandle scm(
        ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!scm) return LastErrorText();
    if (service.executable.empty()) return "the program's own path is unknown";
    const std::string command = CommandOf(service.executable);
    // Own process, not interactive; automatic start; normal error control;
    // no load-order group, no dependencies; no account (local system).
    ScHandle created(::CreateServiceA(scm.get(), service.name.c_str(), service.display_name.c_str(),
                                      SERVICE_QUERY_STATUS, SERVICE_WIN32_OWN_PROCESS,
                                      SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
                                      nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!created) return LastErrorText();
    return std::nullopt;
  }

  std::optional<std::string> Uninstall(const ServiceDefinition& service) override {
    ScHandle scm(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return LastErrorText();
    ScHandle existing(::OpenServiceA(scm.get(), service.name.c_str(), DELETE));
    if (!existing) return LastErrorText();
    // A running service is removed once it has stopped.
    if (!::DeleteService(existing.get())) return LastErrorText();
    return std::nullopt;
  }

  void Dispatch(ServiceProcess& process) override {
    WinServiceManager* expected = nullptr;
    if (!dispatching_.compare_exchange_strong(expected, this)) {
      throw std::runtime_error("another service manager is already dispatching");
    }
    process_ = &process;
    SERVICE_TABLE_ENTRYA table[] = {{service_.name.data(), &WinServiceManager::ServiceMainEntry},
                                    {nullptr, nullptr}};
    // Returns once the service has stopped (its main entry has returned).
    const BOOL connected = ::StartServiceCtrlDispatcherA(table);
    const DWORD err = ::GetLastError();
    dispatching_ = nullptr;
    if (!connected) {
      throw std::runtime_error("StartServiceCtrlDispatcher: " + SystemErrorText(err));
    }
  }

  std::optional<std::string> ReportStatus(ServiceStatus status) override {
    std::lock_guard lock(status_mutex_);
    if (status_handle_ == nullptr) return "the service is not connected to the service manager";
    SERVICE_STATUS report{};
    report.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    report.dwCurrentState = StateOf(status);
    // No controls while starting or stopping; otherwise stop, pause and
    // continue, shutdown.
    if (status != ServiceStatus::kStartPending && status != ServiceStatus::kStopPending &&
        status != ServiceStatus::kStopped) {
      report.dwControlsAccepted =
          SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
    }
    report.dwWin32ExitCode = NO_ERROR;
    check_point_ = IsPending(status) ? check_point_ + 1 : 0;
    report.dwCheckPoint = check_point_;
    report.dwWaitHint = static_cast<DWORD>(service_.wait_hint_ms);
    if (!::SetServiceStatus(status_handle_, &report)) return LastErrorText();
    return std::nullopt;
  }

  void ShowMessage(const std::string& text) override {
    ::MessageBoxW(nullptr, Wide(text).c_str(), Wide(service_.name).c_str(),
                  MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
  }

  void LogEvent(const std::string& source, const std::string& text) override {
    HANDLE log = ::RegisterEventSourceW(nullptr, Wide(source).c_str());
    if (log == nullptr) return;  // nowhere left to report to
    const std::wstring wide = Wide(text);
    LPCWSTR strings[] = {wide.c_str()};
    ::ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    ::DeregisterEventSource(log);
  }

 private:
  // The manager calls the service's main entry without any context, so the
  // one manager that dispatches is found through this pointer. A process
  // dispatches once at most (StartServiceCtrlDispatcher allows no more).
  static inline std::atomic<WinServiceManager*> dispatching_{nullptr};

  static void WINAPI ServiceMainEntry(DWORD /*argc*/, LPSTR* /*argv*/) {
    WinServiceManager* self = dispatching_.load();
    if (self != nullptr) self->RunService();
  }

  static DWORD WINAPI ControlEntry(DWORD control, DWORD /*event_type*/, LPVOID /*event_data*/,
                                   LPVOID context) {
    auto* self = static_cast<WinServiceManager*>(context);
    self->process_->Control(RequestOf(control));
    return NO_ERROR;
  }

  // On the thread the manager created for the service: it becomes the
  // service thread.
  void RunService() {
    SERVICE_STATUS_HANDLE handle =
        ::RegisterServiceCtrlHandlerExA(service_.name.c_str(), &ControlEntry, this);
    if (handle == nullptr) {
      LogEvent(service_.name, "Service failed on start: " + LastErrorText());
      return;
    }
    {
      std::lock_guard lock(status_mutex_);
      status_handle_ = handle;
    }
    process_->ServiceMain();  // reports every status up to stopped
  }

  ServiceDefinition service_;
  ServiceProcess* process_ = nullptr;
  std::mutex status_mutex_;
  SERVICE_STATUS_HANDLE status_handle_ = nullptr;  // not closed: owned by the manager
  DWORD check_point_ = 0;
};

}  // namespace

std::unique_ptr<ServiceManager> MakeServiceManager(const ServiceDefinition& service) {
  return std::make_unique<WinServiceManager>(service);
}

}  // namespace pontalis
