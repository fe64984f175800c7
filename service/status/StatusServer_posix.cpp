#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "status/StatusServer.h"

namespace pontalis::status {
namespace {

// Request bodies are small JSON objects.
constexpr size_t kMaxBody = 64 * 1024;

class HttplibStatusServer : public StatusServer {
 public:
  HttplibStatusServer(StatusHandler handler) : handler_(std::move(handler)) {
    auto respond = [this](const httplib::Request& req, std::string body, httplib::Response& res) {
      StatusRequest request{req.method,
                            req.path,
                            req.get_header_value("Authorization"),
                            req.get_header_value("Host"),
                            req.get_header_value("Origin"),
                            std::move(body)};
      StatusReply reply;
      try {
        reply = handler_(request);
      } catch (const std::exception& e) {
        reply = {500, "text/plain; charset=utf-8", e.what()};
      }
      res.status = reply.status;
      res.set_content(reply.body, reply.content_type.c_str());
    };
    auto route = [respond](const httplib::Request& req, httplib::Response& res) {
      respond(req, req.body, res);
    };
    // Requests that may carry a body read it here: one that names neither
    // a length nor chunks has none (a bare "curl -X POST"), and is handled
    // as an empty body instead of being refused before it is routed.
    auto route_with_body = [respond](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
      std::string body;
      const std::string length = req.get_header_value("Content-Length");
      if (length.size() > 18 || std::strtoull(length.c_str(), nullptr, 10) > kMaxBody) {
        res.status = 413;
        res.set_content("request body too large", "text/plain; charset=utf-8");
        return;
      }
      if (!length.empty() || req.has_header("Transfer-Encoding")) {
        bool too_large = false;
        const bool read = reader([&](const char* data, size_t size) {
          if (body.size() + size > kMaxBody) {
            too_large = true;
            return false;
          }
          body.append(data, size);
          return true;
        });
        if (too_large || !read) {
          res.status = too_large ? 413 : 400;
          res.set_content(too_large ? "request body too large" : "incomplete request body",
                          "text/plain; charset=utf-8");
          return;
        }
      }
      respond(req, std::move(body), res);
    };
    server_.Get(".*", route);
    server_.Post(".*", route_with_body);
    server_.Put(".*", route_with_body);
    server_.Delete(".*", route_with_body);
    server_.set_payload_max_length(kMaxBody);
    server_.set_read_timeout(10, 0);
    // Address reuse for a quick restart, but no shared port: a second
    // listener on the same port must fail rather than take requests.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
  }

  ~HttplibStatusServer() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  bool Bind(const std::string& host, int port, std::string& error) {
    if (port == 0) {
      port_ = server_.bind_to_any_port(host);
    } else {
      port_ = server_.bind_to_port(host, port) ? port : -1;
    }
    if (port_ <= 0) {
      error = "cannot listen on " + host + ":" + std::to_string(port);
      return false;
    }
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      ended_ = true;
    });
    // stop() only reaches a server whose loop runs: wait for it, so the
    // destructor can never miss it.
    while (!server_.is_running() && !ended_)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

  int Port() const override { return port_; }

 private:
  StatusHandler handler_;
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  int port_ = -1;
};

}  // namespace

std::unique_ptr<StatusServer> StartStatusServer(const std::string& host, int port,
                                                StatusHandler handler, std::string& error) {
  auto server = std::make_unique<HttplibStatusServer>(std::move(handler));
  if (!server->Bind(host, port, error)) return nullptr;
  return server;
}

}  // namespace pontalis::status
