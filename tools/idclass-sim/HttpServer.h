#pragma once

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

#include "SelfSignedCert.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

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
  // Value of a query parameter with its %XX escapes decoded, "" if absent.
  std::string QueryParam(const std::string& name) const;
  bool HasQueryParam(const std::string& name) const;
  std::optional<std::string> FindQueryParam(const std::string& name) const;
};

// Produces an answer body piece by piece: appends the next piece to `out` and
// returns true, or returns false once the body is complete.
using BodyStream = std::function<bool(std::string& out)>;

struct Reply {
  Reply(int status_code = 200, std::string type = "application/json", std::string text = "",
        int delay = 0, bool drop_it = false)
      : status(status_code),
        content_type(std::move(type)),
        body(std::move(text)),
        delay_ms(delay),
        drop(drop_it) {}

  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  int delay_ms = 0;   // wait this long before answering; kForever: until the server stops
  bool drop = false;  // send the status line and headers, then close before the body
  // Further headers of the answer ("Location" for a redirect).
  std::vector<std::pair<std::string, std::string>> headers;
  BodyStream stream;  // when set, the body is streamed from it (chunked) instead of `body`

  static constexpr int kForever = -1;
};

// A small HTTP/1.1 server on 127.0.0.1 for tests and simulators, built on
// cpp-httplib (a few worker threads). With tls, it presents a self-signed
// certificate made at start, held in memory only. Every request is recorded.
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
  // With tls: the certificate and key presented from the next handshake on.
  ServerIdentity& Identity() { return *identity_; }

 private:
  struct Impl;
  void Serve(const httplib::Request& in, httplib::Response& out);
  // Sleeps up to ms (kForever: until the server stops); returns early when
  // the server stops.
  void Delay(int ms);

  Handler handler_;
  bool tls_ = false;
  std::unique_ptr<ServerIdentity> identity_ = std::make_unique<ServerIdentity>();
  std::uint16_t port_ = 0;
  bool stopping_ = false;  // guarded by mutex_
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  std::vector<Request> requests_;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

}  // namespace idsim
