#include "ScriptedClock.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {
namespace {

struct Script {
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;  // start of the next reply group
  std::size_t requests = 0;
};

Script& Current() {
  static Script script;
  return script;
}

// The socket the replies come from, bound to 127.0.0.1 once per process.
int ClockSocket() {
  static const int fd = [] {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) std::abort();
    return s;
  }();
  return fd;
}

// The C library's sendto, without passing through the stand-in below.
long RawSendTo(int fd, const void* data, std::size_t length, const sockaddr_in& to) {
  return ::syscall(SYS_sendto, fd, data, length, 0, &to, sizeof to);
}

// Position of the first marker at or after `from`, and which one it is.
std::size_t NextMarker(const std::vector<std::uint8_t>& bytes, std::size_t from, bool* group_end) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t datagram = text.find(kEndOfDatagram, from);
  const std::size_t group = text.find(kEndOfGroup, from);
  *group_end = group <= datagram;
  return std::min(datagram, group);
}

// Sends the next reply group to the library's socket `fd`.
void AnswerRequest(int fd) {
  Script& script = Current();
  ++script.requests;
  sockaddr_in to{};
  socklen_t length = sizeof to;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&to), &length) != 0) return;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  while (script.position < script.bytes.size()) {
    bool group_end = false;
    const std::size_t start = script.position;
    std::size_t end = NextMarker(script.bytes, start, &group_end);
    if (end == std::string_view::npos) {
      end = script.bytes.size();
      group_end = true;
      script.position = end;
    } else {
      script.position = end + kEndOfGroup.size();  // both markers are 4 bytes
    }
    RawSendTo(ClockSocket(), script.bytes.data() + start, end - start, to);
    if (group_end) break;
  }
}

}  // namespace

void SetScript(std::span<const std::uint8_t> script) {
  Current().bytes.assign(script.begin(), script.end());
  Current().position = 0;
  Current().requests = 0;
}

std::size_t RequestsSeen() { return Current().requests; }

std::string EnterScratchDirectory(const char* tag) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (std::string("pontalis-fuzz-") + tag + "-" +
                                                    std::to_string(static_cast<long>(::getpid())));
  fs::create_directories(dir);
  fs::current_path(dir);
  std::ofstream(dir / "Vexor7100.ini") << "TIMEOUT=0\n";
  return dir.string();
}

void EmptyDirectory(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().filename() != "Vexor7100.ini") fs::remove_all(entry.path(), ec);
  }
}

}  // namespace fuzz

// Stands in for the C library's sendto() in the fuzz programs: a request of
// the device library is answered from the script instead of being sent.
extern "C" ssize_t sendto(int fd, const void* /*data*/, size_t length, int /*flags*/,
                          const sockaddr* /*to*/, socklen_t /*to_length*/) {
  fuzz::AnswerRequest(fd);
  return static_cast<ssize_t>(length);
}
