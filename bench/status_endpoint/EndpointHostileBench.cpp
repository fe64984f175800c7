// The status endpoint (in this process, default limits) against hostile
// clients over loopback:
//   - a 512 MB request line, a 512 MB stream of header lines and one
//     endless header line: bytes the client got to send before the answer,
//     the answer, and the growth of this process's resident memory;
//   - a body declared as 10 GB and never sent: time to the answer;
//   - 200 idle and 200 dripping connections (one byte every 200 ms), first
//     from one address, then each from an address of its own (127.0.0.2 to
//     127.0.1.145): the latency of GET /api/status from 127.0.0.1, 20 times.
// Targets: memory growth under 1 MB per case; 413 within 100 ms; every GET
// answered, the slowest within 1 s.
//
//   bench_status_endpoint
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "status/StatusServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using pontalis::status::StatusReply;
using pontalis::status::StatusRequest;

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string Address(int n) {
  return "127.0." + std::to_string(n / 256) + "." + std::to_string(n % 256);
}

int Connect(int port, const std::string& from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  ::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server);
  return fd;
}

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

std::string FirstLine(int fd, int ms) {
  std::string got;
  char buf[512];
  while (got.find("\r\n") == std::string::npos && Readable(fd, ms)) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got.substr(0, got.find("\r\n"));
}

void Flood(int port, const char* what, const std::string& start, const std::string& chunk) {
  const long before = ResidentKb();
  const int fd = Connect(port, "127.0.0.2");
  ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
  size_t sent = 0;
  const size_t limit = 512u << 20;
  while (sent < limit && !Readable(fd, 0)) {
    const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  const std::string answer = FirstLine(fd, 5000);
  const long after = ResidentKb();
  ::close(fd);
  std::printf("%-28s sent %9zu bytes, answer \"%s\", resident memory %+ld kB\n", what, sent,
              answer.c_str(), after - before);
}

void DeclaredBody(int port) {
  const int fd = Connect(port, "127.0.0.2");
  const std::string head =
      "POST /api/collect HTTP/1.1\r\nHost: x\r\nContent-Length: 10737418240\r\n\r\n";
  const auto start = Clock::now();
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string answer = FirstLine(fd, 20000);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  ::close(fd);
  std::printf("%-28s answer \"%s\" after %.1f ms\n", "10 GB declared body", answer.c_str(), ms);
}

double GetMs(int port) {
  const auto start = Clock::now();
  const int fd = Connect(port, "127.0.0.1");
  const std::string request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const std::string answer = FirstLine(fd, 30000);
  ::close(fd);
  if (answer.rfind("HTTP/1.1 200", 0) != 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Crowd(int port, const char* what, bool one_address) {
  std::vector<int> idle, dripping;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(Connect(port, one_address ? "127.0.0.2" : Address(2 + i)));
    dripping.push_back(Connect(port, one_address ? "127.0.0.2" : Address(202 + i)));
    ::send(dripping.back(), "GET / HTTP/1.1\r\nX-Slow: ", 24, MSG_NOSIGNAL);
  }
  std::vector<double> times;
  int failed = 0;
  for (int round = 0; round < 20; ++round) {
    for (const int fd : dripping) ::send(fd, "z", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    const double ms = GetMs(port);
    if (ms < 0) {
      ++failed;
    } else {
      times.push_back(ms);
    }
    ::usleep(200 * 1000);
  }
  std::sort(times.begin(), times.end());
  std::printf("%-28s GET answered %zu/20, median %.1f ms, slowest %.1f ms\n", what, times.size(),
              times.empty() ? 0.0 : times[times.size() / 2], times.empty() ? 0.0 : times.back());
  for (const int fd : idle) ::close(fd);
  for (const int fd : dripping) ::close(fd);
  (void)failed;
}

}  // namespace

int main() {
  std::string error;
  auto server = pontalis::status::StartStatusServer(
      "127.0.0.1", 0,
      [](const StatusRequest&) {
        return StatusReply{200, "application/json", "{}", {}};
      },
      error);
  if (!server) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int port = server->Port();
  Flood(port, "512 MB request line", "GET /", std::string(64 * 1024, 'a'));
  Flood(port, "512 MB of header lines", "GET / HTTP/1.1\r\n",
        "X-Fill: " + std::string(1000, 'b') + "\r\n");
  Flood(port, "512 MB header line", "GET / HTTP/1.1\r\nX-Long: ", std::string(64 * 1024, 'c'));
  DeclaredBody(port);
  Crowd(port, "400 slow, one address", true);
  Crowd(port, "400 slow, 400 addresses", false);
  return 0;
}
