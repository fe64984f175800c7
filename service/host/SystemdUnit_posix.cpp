#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

std::string Reason(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

std::string SystemdUnitText(const ServiceDefinition& service, const std::string& user) {
  const std::string folder = FolderOf(service.executable);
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
      UnitPath(folder) + "\n";
  if (!user.empty()) unit += "User=" + user + "\n";
  unit +=
      "KillSignal=SIGTERM\n"
      // A stop lets the running cycle finish; a cycle that waits on
      // unreachable clocks can outlast systemd's default of 90 s.
      "TimeoutStopSec=30min\n"
      "Restart=on-failure\n"
      "RestartSec=10\n"
      // The log, the work directory, the lock and the status files live in
      // the program's folder; nothing else is written.
      "NoNewPrivileges=yes\n"
      "ProtectSystem=full\n"
      "PrivateTmp=yes\n"
      "ReadWritePaths=" +
      QuotePathWord(folder) +
      "\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  return unit;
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

std::string UnitExecutable(const std::string& unit_text) {
  size_t at = 0;
  std::string line;
  while (at < unit_text.size()) {
    size_t end = unit_text.find('\n', at);
    if (end == std::string::npos) end = unit_text.size();
    line = unit_text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("ExecStart=", 0) == 0) break;
    line.clear();
  }
  if (line.empty()) return {};
  size_t i = 10;
  while (i < line.size() && std::string("-@:+! \t").find(line[i]) != std::string::npos) ++i;
  std::string word;
  if (i < line.size() && line[i] == '"') {
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      word += line[i];
    }
  } else {
    for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) word += line[i];
  }
  // What QuoteUnitWord doubled.
  std::string out;
  for (size_t k = 0; k < word.size(); ++k) {
    out += word[k];
    if ((word[k] == '%' || word[k] == '$') && k + 1 < word.size() && word[k + 1] == word[k]) ++k;
  }
  return out;
}

}  // namespace pontalis
