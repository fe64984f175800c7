/*
 * Implements ServiceManager for a systemd-style POSIX host. Install and Uninstall write or delete
 * a unit file and, where allowed, drive systemctl through RunProgram. Dispatch blocks until the
 * service stops: it reads the control signals from a signalfd, which relies on the constructor
 * having blocked them, and learns that ServiceMain has returned through an eventfd that the
 * service thread writes. Status reports go to $NOTIFY_SOCKET when it is set, and events go to
 * syslog.
 */
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "host/ServiceManager.h"
#include "host/SystemdUnit.h"

// Passed to posix_spawnp so that systemctl runs with this process's environment.
extern char** environ;

namespace pontalis {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultUnitDir = "/etc/systemd/system";
constexpr const char* kUnitDirVariable = "PONTALIS_UNIT_DIR";

// The system's message for an errno value, for example the one for ENOENT.
std::string Reason(int err) { return std::error_code(err, std::generic_category()).message(); }

// The same set is blocked in the constructor and read by Dispatch's signalfd; a signal added here
// also needs a case in Dispatch's switch, or it is read and ignored.
sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) sigaddset(&set, sig);
  return set;
}

// A file descriptor, closed on destruction.
class Fd {
 public:
  // A negative value, as from a failed signalfd or eventfd, is kept and never closed, so callers
  // test get() < 0.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Runs a program found on PATH with the given arguments and waits for it.
// Empty when it exits with status 0, else the reason.
std::optional<std::string> RunProgram(const std::vector<std::string>& args) {
  // argv points into the strings of args, which outlive the spawn; the trailing null ends the
  // list.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns its error code instead of setting errno.
  const int err = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (err != 0) return args[0] + ": " + Reason(err);
  int status = 0;
  // Retried on EINTR; any other waitpid failure returns its reason.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return args[0] + ": " + Reason(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  // For {"systemctl", "--quiet", "enable", unit} exiting with 1, the text is "systemctl --quiet
  // exited with status 1".
  return args[0] + " " + args[1] + " exited with status " + std::to_string(WEXITSTATUS(status));
}

// Creates or truncates the file. errno is saved after fwrite before fclose can change it, and a
// close failure is reported first.
std::optional<std::string> WriteFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return Reason(errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int write_err = errno;
  if (std::fclose(f) != 0) return Reason(errno);
  if (!written) return Reason(write_err);
  return std::nullopt;
}

bool SystemdRunning() {
  struct stat st {};
  // /run/systemd/system exists as a directory only while systemd is the running init.
  return ::stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

class PosixServiceManager : public ServiceManager {
 public:
  // Blocking keeps SIGTERM and SIGINT from ending the process by default; they stay pending until
  // Dispatch reads them.
  explicit PosixServiceManager(const ServiceDefinition& service) : service_(service) {
    const sigset_t set = ControlSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }

  std::optional<std::string> Install(const ServiceDefinition& service) override {
    const auto [dir, use_systemctl] = UnitDirectory();
    const std::string unit = UnitName(service);
    const fs::path path = fs::path(dir) / unit;
    const std::string folder = fs::path(service.executable).parent_path().string();
    // A failed write names the unit's path, e.g. "/etc/systemd/system/Pontalis.service: " followed
    // by the reason.
    if (auto err = WriteFile(path.string(), SystemdUnitText(service, FolderOwner(folder)))) {
      return path.string() + ": " + *err;
    }
    if (use_systemctl) {
      // daemon-reload comes before enable, so systemd sees the newly written unit first.
      if (auto err = RunProgram({"systemctl", "daemon-reload"})) return err;
      if (auto err = RunProgram({"systemctl", "--quiet", "enable", unit})) return err;
    }
    return std::nullopt;
  }

  std::optional<std::string> RegisteredExecutable(const ServiceDefinition& service) override {
    const fs::path path = fs::path(UnitDirectory().path) / UnitName(service);
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable unit counts as not registered.
    if (!in) return std::nullopt;
    std::string text;
    char chunk[4096];
    // Reads in 4 KiB chunks until past 1 MiB, so the text ends at most one chunk beyond that;
    // gcount is tested, not the stream state, so a short final read still appends its bytes.
    while (text.size() < 1024 * 1024 && in.read(chunk, sizeof chunk).gcount() > 0)
      text.append(chunk, static_cast<size_t>(in.gcount()));
    return UnitExecutable(text);
  }

  std::optional<std::string> Uninstall(const ServiceDefinition& service) override {
    const auto [dir, use_systemctl] = UnitDirectory();
    const std::string unit = UnitName(service);
    const fs::path path = fs::path(dir) / unit;
    std::error_code ec;
    // Uninstalling a missing unit fails; the exists error is reported if there was one, else
    // ENOENT's message.
    if (!fs::exists(path, ec)) return path.string() + ": " + Reason(ec ? ec.value() : ENOENT);
    if (use_systemctl) {
      // disable runs while the file still exists, so systemctl can still find the unit.
      if (auto err = RunProgram({"systemctl", "--quiet", "disable", unit})) return err;
    }
    if (!fs::remove(path, ec)) return path.string() + ": " + ec.message();
    if (use_systemctl) {
      if (auto err = RunProgram({"systemctl", "daemon-reload"})) return err;
    }
    return std::nullopt;
  }

  void Dispatch(ServiceProcess& process) override {
    const sigset_t set = ControlSignals();
    // Both descriptors are close-on-exec, so no spawned program inherits them.
    Fd signals(::signalfd(-1, &set, SFD_CLOEXEC));
    if (signals.get() < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
    Fd stopped(::eventfd(0, EFD_CLOEXEC));
    if (stopped.get() < 0) throw std::system_error(errno, std::generic_category(), "eventfd");

    // stopped is captured by reference; it stays valid because the join below runs before it is
    // destroyed.
    std::thread service_thread([&process, &stopped] {
      process.ServiceMain();
      const std::uint64_t one = 1;
      // Adding 1 makes the eventfd readable, which wakes the poll.
      while (::write(stopped.get(), &one, sizeof(one)) < 0 && errno == EINTR) {
      }
    });
    for (;;) {
      pollfd fds[2] = {{signals.get(), POLLIN, 0}, {stopped.get(), POLLIN, 0}};
      // A timeout of -1 waits with no limit.
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;  // cannot happen with valid descriptors; the service thread still ends below
      }
      // The stop check comes before the signals, so signals still pending once ServiceMain has
      // returned are left unread.
      if (fds[1].revents & POLLIN) break;
      if (fds[0].revents & POLLIN) {
        signalfd_siginfo info{};
        // A short read is dropped and poll runs again.
        if (::read(signals.get(), &info, sizeof(info)) != sizeof(info)) continue;
        switch (info.ssi_signo) {
          case SIGTERM:
          case SIGINT:
            process.Control({ControlCode::kStop});
            break;
          case SIGUSR1:
            process.Control({ControlCode::kPause});
            break;
          case SIGUSR2:
            process.Control({ControlCode::kContinue});
            break;
        }
      }
    }
    service_thread.join();
  }

  std::optional<std::string> ReportStatus(ServiceStatus status) override {
    const char* socket_path = std::getenv("NOTIFY_SOCKET");
    // With no socket there is nowhere to report, and the status counts as taken.
    if (socket_path == nullptr || *socket_path == '\0') return std::nullopt;
    return SendNotify(socket_path, NotifyMessage(status, service_.wait_hint_ms));
  }

  std::optional<std::string> ReportStatusText(const std::string& text) override {
    const char* socket_path = std::getenv("NOTIFY_SOCKET");
    if (socket_path == nullptr || *socket_path == '\0') return std::nullopt;
    std::string line = text;
    // Notify messages are newline-separated assignments, so a raw newline would end STATUS= early.
    for (char& c : line) {
      if (c == '\n') c = ' ';
    }
    return SendNotify(socket_path, "STATUS=" + line);
  }

  void ShowMessage(const std::string& text, bool error) override {
    (error ? std::cerr : std::cout) << text << std::endl;
  }

  void LogEvent(const std::string& source, const std::string& text) override {
    // openlog keeps the identity pointer until closelog; both are process-wide.
    std::lock_guard lock(event_log_mutex_);
    ::openlog(source.c_str(), LOG_PID, LOG_DAEMON);
    ::syslog(LOG_ERR, "%s", text.c_str());
    ::closelog();
  }

 private:
  struct UnitDir {
    std::string path;
    bool use_systemctl;
  };

  static UnitDir UnitDirectory() {
    const char* dir = std::getenv(kUnitDirVariable);
    // A non-empty $PONTALIS_UNIT_DIR wins and never uses systemctl; the default directory uses it
    // only when systemd is running.
    if (dir != nullptr && *dir != '\0') return {dir, false};
    return {kDefaultUnitDir, SystemdRunning()};
  }

  static std::string UnitName(const ServiceDefinition& service) {
    return service.name + ".service";
  }

  // A copy: the wait hint in status reports comes from the definition given at construction, not
  // from the one passed to Install.
  ServiceDefinition service_;
  std::mutex event_log_mutex_;
};

}  // namespace

// Constructing the manager changes the calling thread's signal mask.
std::unique_ptr<ServiceManager> MakeServiceManager(const ServiceDefinition& service) {
  return std::make_unique<PosixServiceManager>(service);
}

}  // namespace pontalis
