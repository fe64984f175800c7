#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pontalis::status {

// One request to the status endpoint, as the routes need it.
struct StatusRequest {
  std::string method;         // "GET", "POST", ...
  std::string path;           // without the query
  std::string authorization;  // the Authorization header, empty when absent
  std::string host;           // the Host header, empty when absent
  std::string origin;         // the Origin header, empty when absent
  std::string body;
  std::string cookie;                        // the Cookie header, empty when absent
  std::string peer;                          // the client's address, without its port
  std::map<std::string, std::string> query;  // the query's parameters, decoded
  // The declared Content-Length; -1 when none was declared.
  long long content_length = -1;
  // The streamed route's body (see StreamedRoute): hands it to `sink` piece
  // by piece, in place of `body`; false when the client stopped sending or
  // `sink` refused a piece. Null on other routes.
  using BodySink = std::function<bool(const char* data, size_t size)>;
  std::function<bool(const BodySink& sink)> read_body;
};

struct StatusReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // further headers
};

// The one route whose body may be large (an AFD file): it is handed to the
// handler as a stream, up to `limit` bytes.
struct StreamedRoute {
  std::string path;
  std::uint64_t limit = 0;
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
  StreamedRoute streamed;       // handed to the handler as a stream; none when path is empty

  std::size_t BodyLimit(const std::string& path) const {
    if (!streamed.path.empty() && path == streamed.path) {
      return static_cast<std::size_t>(streamed.limit);
    }
    const auto it = route_body.find(path);
    return it == route_body.end() ? body : it->second;
  }
};

// Binds host:port and starts serving; null with `error` set when it cannot.
std::unique_ptr<StatusServer> StartStatusServer(const std::string& host, int port,
                                                StatusHandler handler, std::string& error,
                                                const StatusServerLimits& limits = {});

// The same, with the one streamed route (see StreamedRoute), whose body may
// be as large as the route's own limit.
std::unique_ptr<StatusServer> StartStatusServer(const std::string& host, int port,
                                                StatusHandler handler, std::string& error,
                                                const StreamedRoute& streamed);

// Why nothing can listen on host:port now, in the operator's words ("endereço
// em uso" for a port another program holds); empty when a listener could be
// made there. (ListenProbe_posix.cpp / _win.cpp)
std::string WhyCannotListen(const std::string& host, int port);

}  // namespace pontalis::status
