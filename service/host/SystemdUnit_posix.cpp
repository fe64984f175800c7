#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/SystemdUnit.h"

namespace pontalis {
namespace {

// A path as one quoted word of a unit file: backslash and quote escaped,
// "%" (specifier) and "$" (variable) doubled.
std::string QuoteUnitWord(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
      case '"':
        out += '\\';
        out += c;
        break;
      case '%':
        out += "%%";
        break;
      case '$':
        out += "$$";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// A path as the rest of a line (WorkingDirectory= takes no quotes): only
// "%" (specifier) doubled.
std::string UnitPath(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// A path as one quoted word of a path list (ReadWritePaths=): backslash and
// quote escaped, "%" doubled; no variables are expanded there.
std::string QuotePathWord(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  return out + "\"";
}

// The executable's folder, without a trailing separator.
std::string FolderOf(const std::string& executable) {
  const auto slash = executable.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return executable.substr(0, slash);
}

// The data folder, without a trailing separator.
std::string DataFolderOf(const ServiceDefinition& service) {
  if (service.data_directory.empty()) return FolderOf(service.executable);
  std::string folder = service.data_directory;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Whether `path` lies in a folder that ProtectHome= hides.
bool UnderHome(const std::string& path) {
  for (const char* home : {"/home/", "/root/", "/run/user/"}) {
    if (path.rfind(home, 0) == 0) return true;
  }
  return false;
}

std::string Reason(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

std::string SystemdUnitText(const ServiceDefinition& service, const std::string& user) {
  const std::string data = DataFolderOf(service);
  // Home folders are hidden from the service, unless the program or its data
  // live there (a copy run from an administrator's home): then they are
  // only read-only, the data folder writable as everywhere.
  const bool in_home = UnderHome(service.executable) || UnderHome(data + "/");
  std::string unit =
      "[Unit]\n"
      "Description=" +
      service.display_name +
      "\n"
      // The clocks and the database are reached over the network.
      "After=network-online.target\n"
      "Wants=network-online.target\n"
      "\n"
      "[Service]\n"
      "Type=notify\n"
      "ExecStart=" +
      QuoteUnitWord(service.executable) +
      "\n"
      "WorkingDirectory=" +
      UnitPath(data) + "\n";
  if (!user.empty()) unit += "User=" + user + "\n";
  unit +=
      "KillSignal=SIGTERM\n"
      // A stop lets the running cycle finish; a cycle that waits on
      // unreachable clocks can outlast systemd's default of 90 s.
      "TimeoutStopSec=30min\n"
      "Restart=on-failure\n"
      "RestartSec=10\n"
      // What the service creates (log, status, token, work files) is
      // readable by its own group at most.
      "UMask=0027\n"
      // The log, the work directory, the lock, the token and the status
      // files live in the data folder; nothing else is written.
      "ProtectSystem=strict\n"
      "ReadWritePaths=" +
      QuotePathWord(data) +
      "\n"
      "ProtectHome=" +
      (in_home ? "read-only" : "yes") +
      "\n"
      "PrivateTmp=yes\n"
      "PrivateDevices=yes\n"
      "PrivateMounts=yes\n"
      "DevicePolicy=closed\n"
      "NoNewPrivileges=yes\n"
      "CapabilityBoundingSet=\n"
      "AmbientCapabilities=\n"
      "ProtectClock=yes\n"
      "ProtectHostname=yes\n"
      "ProtectKernelTunables=yes\n"
      "ProtectKernelModules=yes\n"
      "ProtectKernelLogs=yes\n"
      "ProtectControlGroups=yes\n"
      "ProtectProc=invisible\n"
      // Clocks and databases over IPv4 and IPv6, systemd's notify socket and
      // the system log over Unix sockets.
      "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n"
      "RestrictNamespaces=yes\n"
      "RestrictRealtime=yes\n"
      "RestrictSUIDSGID=yes\n"
      "LockPersonality=yes\n"
      // Neither ODBC drivers, libcurl, OpenSSL nor the device library
      // generate code at run time.
      "MemoryDenyWriteExecute=yes\n"
      "RemoveIPC=yes\n"
      "SystemCallArchitectures=native\n"
      "SystemCallFilter=@system-service\n"
      "SystemCallFilter=~@privileged @resources\n"
      "SystemCallErrorNumber=EPERM\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  return unit;
}

std::optional<std::string> UnitExecutable(const std::string& unit_text) {
  constexpr std::string_view kKey = "ExecStart=";
  size_t start = 0;
  while (start < unit_text.size()) {
    size_t end = unit_text.find('\n', start);
    if (end == std::string::npos) end = unit_text.size();
    std::string_view line(unit_text.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    // Prefixes that change how the program runs, not which one.
    while (!line.empty() && std::string_view("@-:+!").find(line.front()) != std::string_view::npos)
      line.remove_prefix(1);
    std::string program;
    const bool quoted = !line.empty() && line.front() == '"';
    if (quoted) line.remove_prefix(1);
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted && c == '"') break;
      if (!quoted && (c == ' ' || c == '\t' || c == '\r')) break;
      if (c == '\\' && i + 1 < line.size()) {
        program += line[++i];
      } else if ((c == '%' || c == '$') && i + 1 < line.size() && line[i + 1] == c) {
        program += c;
        ++i;
      } else {
        program += c;
      }
    }
    if (program.empty()) return std::nullopt;
    return program;
  }
  return std::nullopt;
}

std::string FolderOwner(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || st.st_uid == 0) return {};
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(st.st_uid, &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(st.st_uid);
}

std::string NotifyMessage(ServiceStatus status, int wait_hint_ms) {
  const std::string extend =
      "\nEXTEND_TIMEOUT_USEC=" + std::to_string(static_cast<long long>(wait_hint_ms) * 1000);
  switch (status) {
    case ServiceStatus::kStopped:
      return "STATUS=Stopped";
    case ServiceStatus::kStartPending:
      return "STATUS=Start pending" + extend;
    case ServiceStatus::kStopPending:
      return "STOPPING=1\nSTATUS=Stop pending" + extend;
    case ServiceStatus::kRunning:
      return "READY=1\nSTATUS=Running";
    case ServiceStatus::kContinuePending:
      return "STATUS=Continue pending";
    case ServiceStatus::kPausePending:
      return "STATUS=Pause pending";
    case ServiceStatus::kPaused:
      return "STATUS=Paused";
  }
  return "STATUS=Unknown";
}

std::optional<std::string> SendNotify(const std::string& socket_path, const std::string& message) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() < 2 || socket_path.size() >= sizeof(addr.sun_path) ||
      (socket_path[0] != '/' && socket_path[0] != '@')) {
    return "invalid notify socket address";
  }
  std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());
  if (socket_path[0] == '@') addr.sun_path[0] = '\0';
  const auto addr_len =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_path.size());

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Reason(errno);
  const ssize_t sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&addr), addr_len);
  const int err = errno;
  ::close(fd);
  if (sent < 0) return Reason(err);
  if (static_cast<size_t>(sent) != message.size()) return "short notify datagram";
  return std::nullopt;
}

}  // namespace pontalis
