#include <httplib.h>

#include <atomic>
#include <thread>

#include "status/StatusServer.h"

namespace pontalis::status {
namespace {

// Request bodies are small JSON objects.
constexpr size_t kMaxBody = 64 * 1024;

class HttplibStatusServer : public StatusServer {
 public:
  HttplibStatusServer(StatusHandler handler) : handler_(std::move(handler)) {
    auto route = [this](const httplib::Request& req, httplib::Response& res) {
      StatusRequest request{req.method,
                            req.path,
                            req.get_header_value("Authorization"),
                            req.get_header_value("Host"),
                            req.get_header_value("Origin"),
                            req.body};
      StatusReply reply;
      try {
        reply = handler_(request);
      } catch (const std::exception& e) {
        reply = {500, "text/plain; charset=utf-8", e.what()};
      }
      res.status = reply.status;
      res.set_content(reply.body, reply.content_type.c_str());
    };
    server_.Get(".*", route);
    server_.Post(".*", route);
    server_.Put(".*", route);
    server_.Delete(".*", route);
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
                                                StatusHandler handler, std::string& error,
                                                const StatusServerLimits&) {
  auto server = std::make_unique<HttplibStatusServer>(std::move(handler));
  if (!server->Bind(host, port, error)) return nullptr;
  return server;
}

}  // namespace pontalis::status
