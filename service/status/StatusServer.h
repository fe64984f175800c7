#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace pontalis::status {

// One request to the status endpoint, as the routes need it.
struct StatusRequest {
  std::string method;         // "GET", "POST", ...
  std::string path;           // without the query
  std::string authorization;  // the Authorization header, empty when absent
  std::string host;           // the Host header, empty when absent
  std::string origin;         // the Origin header, empty when absent
  std::string body;
};

struct StatusReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

using StatusHandler = std::function<StatusReply(const StatusRequest&)>;

// A small HTTP/1.1 server that passes every request to one handler, on
// threads of its own. Stops and joins them when destroyed.
// POSIX side: our own, on poll() (HttpHead reads the head; one thread reads
// every head, a few answer). Windows side: the HTTP Server API (http.sys).
class StatusServer {
 public:
  virtual ~StatusServer() = default;
  // The port it listens on (the one chosen by the system when 0 was asked).
  virtual int Port() const = 0;
};

// What one client may make the server hold. A request over a bound is
// answered with its status (414, 431, 413, 408) and the connection closed;
// nothing past the bound is kept in memory.
struct StatusServerLimits {
  std::size_t request_line = 8 * 1024;  // method, target and version: 414 beyond
  std::size_t head = 64 * 1024;         // request line and every header line: 431 beyond
  std::size_t body = 64 * 1024;         // declared Content-Length of any route: 413 beyond
  // Larger (or smaller) bodies for some routes, by exact path.
  std::map<std::string, std::size_t> route_body;
  int head_timeout_ms = 5000;   // from the connection's start to the head's end
  int body_timeout_ms = 10000;  // for each read of the body and each write of the answer
  int per_address = 16;         // open connections of one client address
  int total = 128;              // open connections in all

  std::size_t BodyLimit(const std::string& path) const {
    const auto it = route_body.find(path);
    return it == route_body.end() ? body : it->second;
  }
};

// Binds host:port and starts serving; null with `error` set when it cannot.
std::unique_ptr<StatusServer> StartStatusServer(const std::string& host, int port,
                                                StatusHandler handler, std::string& error,
                                                const StatusServerLimits& limits = {});

}  // namespace pontalis::status
