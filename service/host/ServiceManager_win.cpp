/*
 * Connects a service process to the Windows Service Control Manager (SCM) and manages its
 * registration there. Install, RegisteredExecutable and Uninstall each open their own SCM
 * connection and release it on return. Dispatch stores this manager in the process-wide
 * `dispatching` pointer and blocks in StartServiceCtrlDispatcherW. The SCM then calls
 * ServiceMainEntry on the service thread, which registers ControlEntry and runs the
 * ServiceProcess. ControlEntry turns each SCM control into a ControlRequest. ReportStatus shares
 * the status handle that ServiceMainEntry stores, guarded by status_mutex_.
 */
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "host/ServiceManager.h"
#include "platform/WinText.h"

namespace pontalis {
namespace {

// Deleter for ScHandle, so every SCM handle is closed when it leaves scope, including on each
// early return below.
struct ScHandleCloser {
  void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ScHandleCloser>;

std::string LastErrorText() { return SystemErrorText(GetLastError()); }

// The trailing return covers any value outside the listed enumerators and reports it as stopped.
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

// The five standard controls map to their ControlCode; any other number, e.g. a user-defined 128,
// becomes kCustom carrying 128.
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

class WinServiceManager;

// The Service Control Manager calls the service's main entry without a
// context argument, so the one manager that is dispatching is kept here for
// the time of StartServiceCtrlDispatcher.
std::atomic<WinServiceManager*> dispatching{nullptr};

class WinServiceManager : public ServiceManager {
 public:
  explicit WinServiceManager(const ServiceDefinition& service)
      : service_(service), wide_name_(WideFromUtf8(service.name)) {}

  // Registers an auto-start service running in its own process under the local system account;
  // nullopt on success, else the reason text.
  std::optional<std::string> Install(const ServiceDefinition& service) override {
    ScHandle manager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager) return LastErrorText();
    // Quoted, so a path with blanks names one program.
    const std::wstring command = L"\"" + WideFromAnsi(service.executable) + L"\"";
    // The executable path is converted as ANSI text, while the service and display names are
    // converted from UTF-8.
    ScHandle created(CreateServiceW(manager.get(), WideFromUtf8(service.name).c_str(),
                                    WideFromUtf8(service.display_name).c_str(), SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                    SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                    nullptr,  // no dependencies
                                    nullptr,  // the local system account
                                    nullptr));
    if (!created) return service.executable + ": " + LastErrorText();
    return std::nullopt;
  }

  // Reads the command line the SCM holds for the service. Returns nullopt when the SCM or the
  // service cannot be opened, and "?" when its configuration cannot be read.
  std::optional<std::string> RegisteredExecutable(const ServiceDefinition& service) override {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return std::nullopt;
    ScHandle existing(
        OpenServiceW(manager.get(), WideFromUtf8(service.name).c_str(), SERVICE_QUERY_CONFIG));
    if (!existing) return std::nullopt;
    DWORD needed = 0;
    // This first call passes no buffer and serves only to learn the size into `needed`. A size of
    // zero or above 64 KiB is treated as unreadable.
    QueryServiceConfigW(existing.get(), nullptr, 0, &needed);
    if (needed == 0 || needed > 64 * 1024) return std::string("?");
    std::vector<unsigned char> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(existing.get(), config, needed, &needed) ||
        config->lpBinaryPathName == nullptr) {
      return std::string("?");
    }
    // The first word of the command line, quoted or not.
    std::wstring command = config->lpBinaryPathName;
    std::wstring program;
    // For "\"C:\\a b\\x.exe\" /s" the text between the quotes, C:\a b\x.exe, is taken. Without a
    // closing quote, find returns npos, and substr keeps the rest of the string.
    if (!command.empty() && command[0] == L'"') {
      program = command.substr(1, command.find(L'"', 1) - 1);
    } else {
      // Unquoted, the program ends at the first blank: "C:\\x.exe -s" gives C:\x.exe; with no
      // blank the whole line is kept.
      program = command.substr(0, command.find(L' '));
    }
    return Utf8FromWide(program);
  }

  // Each failing step returns the SCM's error text; nullopt when the service was marked for
  // deletion.
  std::optional<std::string> Uninstall(const ServiceDefinition& service) override {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return LastErrorText();
    ScHandle existing(OpenServiceW(manager.get(), WideFromUtf8(service.name).c_str(), DELETE));
    if (!existing) return LastErrorText();
    // DeleteService only marks the service; the SCM removes it once every handle to it is closed.
    if (!DeleteService(existing.get())) return LastErrorText();
    return std::nullopt;
  }

  // Blocks for the whole service run. Throws when another manager in the process is already
  // dispatching, or when the SCM cannot be reached, e.g. when the program was started from a
  // console.
  void Dispatch(ServiceProcess& process) override {
    WinServiceManager* expected = nullptr;
    // Only one manager per process may hold `dispatching`, because ServiceMainEntry finds its
    // manager through that single pointer.
    if (!dispatching.compare_exchange_strong(expected, this)) {
      throw std::runtime_error("the process is already connected to the Service Control Manager");
    }
    process_ = &process;
    SERVICE_TABLE_ENTRYW table[] = {{wide_name_.data(), &WinServiceManager::ServiceMainEntry},
                                    {nullptr, nullptr}};
    const BOOL connected = StartServiceCtrlDispatcherW(table);
    // Taken at once, before the resets below or any other call can change the thread's last error.
    const DWORD err = GetLastError();
    // Cleared on both outcomes, so a later Dispatch can claim the pointer again.
    dispatching = nullptr;
    process_ = nullptr;
    if (!connected) {
      throw std::runtime_error("Cannot connect to the Service Control Manager (" +
                               SystemErrorText(err) +
                               "): install the service with /INSTALL and start it, or run one "
                               "cycle with --once");
    }
  }

  // Fails with a message until ServiceMainEntry has stored the status handle; holds status_mutex_
  // so reports from different threads keep the check point in order.
  std::optional<std::string> ReportStatus(ServiceStatus status) override {
    std::lock_guard lock(status_mutex_);
    if (status_handle_ == nullptr)
      return "the service is not connected to the Service Control Manager";
    SERVICE_STATUS st{};
    st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    st.dwCurrentState = StateOf(status);
    st.dwControlsAccepted =
        SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
    st.dwWin32ExitCode = NO_ERROR;
    st.dwWaitHint = static_cast<DWORD>(service_.wait_hint_ms);
    const bool pending =
        status == ServiceStatus::kStartPending || status == ServiceStatus::kStopPending ||
        status == ServiceStatus::kPausePending || status == ServiceStatus::kContinuePending;
    // The check point grows through one pending phase and is 0 outside.
    check_point_ = pending ? check_point_ + 1 : 0;
    // Two start-pending reports in a row send check points 1 and 2; the running report that
    // follows sends 0.
    st.dwCheckPoint = check_point_;
    if (!SetServiceStatus(status_handle_, &st)) return LastErrorText();
    return std::nullopt;
  }

  void ShowMessage(const std::string& text, bool error) override {
    // The service name is the caption; MB_SETFOREGROUND brings the box in front of other windows.
    MessageBoxW(nullptr, WideFromUtf8(text).c_str(), wide_name_.c_str(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION) | MB_SETFOREGROUND);
  }

  void LogEvent(const std::string& source, const std::string& text) override {
    // Opens the source anew for each entry and closes it afterwards; every entry has the error
    // type. When the source cannot be registered, the text is dropped.
    HANDLE log = RegisterEventSourceW(nullptr, WideFromUtf8(source).c_str());
    if (log == nullptr) return;
    const std::wstring wide = WideFromUtf8(text);
    const wchar_t* strings[] = {wide.c_str()};
    ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(log);
  }

 private:
  // Runs on the thread the Service Control Manager creates for the service:
  // that thread is the service thread.
  static void WINAPI ServiceMainEntry(DWORD, LPWSTR*) {
    // The manager stored by Dispatch, which is still blocked in StartServiceCtrlDispatcherW while
    // this runs.
    WinServiceManager* self = dispatching.load();
    if (self == nullptr) return;
    SERVICE_STATUS_HANDLE handle =
        RegisterServiceCtrlHandlerExW(self->wide_name_.c_str(), &ControlEntry, self);
    // Without a handle no status can be reported, so the failure goes to the event log and the
    // service main returns at once.
    if (handle == nullptr) {
      self->LogEvent(self->service_.name, "RegisterServiceCtrlHandlerEx: " + LastErrorText());
      return;
    }
    {
      // ReportStatus may already be called from another thread, so the handle is published under
      // the same mutex it reads.
      std::lock_guard lock(self->status_mutex_);
      self->status_handle_ = handle;
    }
    // Runs the whole service life on this thread; the SCM sees the service end when this returns.
    self->process_->ServiceMain();
  }

  // Runs on the dispatcher thread with each control code.
  static DWORD WINAPI ControlEntry(DWORD control, DWORD, LPVOID, LPVOID context) {
    // The context is the `self` passed to RegisterServiceCtrlHandlerExW, so each control reaches
    // the manager that registered it.
    auto* self = static_cast<WinServiceManager*>(context);
    // Controls arriving outside a dispatch are reported to the SCM as not handled.
    if (self == nullptr || self->process_ == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    self->process_->Control(RequestOf(control));
    return NO_ERROR;
  }

  ServiceDefinition service_;
  std::wstring wide_name_;
  ServiceProcess* process_ = nullptr;
  std::mutex status_mutex_;
  // Null until ServiceMainEntry registers the control handler; read and written only under
  // status_mutex_.
  SERVICE_STATUS_HANDLE status_handle_ = nullptr;
  // Counts the reports of the current pending phase, and is kept under status_mutex_ like the
  // handle.
  DWORD check_point_ = 0;
};

}  // namespace

// The Windows implementation behind the ServiceManager interface; the definition is copied into
// the manager.
std::unique_ptr<ServiceManager> MakeServiceManager(const ServiceDefinition& service) {
  return std::make_unique<WinServiceManager>(service);
}

}  // namespace pontalis
