#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace idsim {

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target up to "?", without the leading "/"
  std::string query;   // after "?", may be empty
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Value of the first header of that name (case-insensitive), "" if none.
  std::string Header(const std::string& name) const;
  // Value of a query parameter, "" if absent.
  std::string QueryParam(const std::string& name) const;
  bool HasQueryParam(const std::string& name) const;
  std::optional<std::string> FindQueryParam(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  int delay_ms = 0;   // wait this long before answering
  bool drop = false;  // close the connection without answering
};

// A small HTTP/1.1 server on 127.0.0.1 for tests and simulators: one
// connection at a time, one request per connection ("Connection: close"),
// bodies by Content-Length. With tls, it presents a self-signed certificate
// made at start, held in memory only. Every request is recorded.
class HttpServer {
 public:
  using Handler = std::function<Reply(const Request&)>;

  // port 0 picks a free port. Throws std::runtime_error when it cannot listen.
  HttpServer(Handler handler, bool tls, std::uint16_t port = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string Address() const;
  // "http://127.0.0.1:<port>" or "https://..."
  std::string BaseUrl() const;
  std::vector<Request> Requests() const;
  void ClearRequests();
  void Stop();

 private:
  struct Tls;
  void Run();
  void Serve(int fd);
  // Sleeps up to ms, returns early when the server stops.
  void Delay(int ms);

  Handler handler_;
  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace idsim
