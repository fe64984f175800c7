#pragma once

#include <functional>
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
// POSIX side: cpp-httplib. Windows side: the HTTP Server API (http.sys).
class StatusServer {
 public:
  virtual ~StatusServer() = default;
  // The port it listens on (the one chosen by the system when 0 was asked).
  virtual int Port() const = 0;
};

// Binds host:port and starts serving; null with `error` set when it cannot.
std::unique_ptr<StatusServer> StartStatusServer(const std::string& host, int port,
                                                StatusHandler handler, std::string& error);

}  // namespace pontalis::status
