#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "status/StatusServer.h"

namespace pontalis::status {
namespace {

// Request bodies are small JSON objects.
constexpr size_t kMaxBody = 64 * 1024;

class HttplibStatusServer : public StatusServer {
 public:
  HttplibStatusServer(StatusHandler handler, StreamedRoute streamed)
      : handler_(std::move(handler)), streamed_(std::move(streamed)) {
    auto route = [this](const httplib::Request& req, httplib::Response& res) {
      Answer(Request(req), res);
    };
    // The streamed route's body goes to the handler as it comes; a body the
    // handler did not read to its end ends the connection.
    if (!streamed_.path.empty()) {
      server_.Post(streamed_.path, [this](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        StatusRequest request = Request(req);
        bool read_all = false;
        request.read_body = [&](const StatusRequest::BodySink& sink) {
          read_all = reader([&](const char* data, size_t size) { return sink(data, size); });
          return read_all;
        };
        Answer(request, res);
        if (!read_all) res.set_header("Connection", "close");
      });
    }
    server_.Get(".*", route);
    server_.Post(".*", route);
    server_.Put(".*", route);
    server_.Delete(".*", route);
    // Only the streamed route takes more than a small JSON body.
    server_.set_payload_max_length(std::max<std::uint64_t>(kMaxBody, streamed_.limit));
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!streamed_.path.empty() && req.path == streamed_.path) {
        return httplib::Server::HandlerResponse::Unhandled;
      }
      const bool chunked = req.has_header("Transfer-Encoding");
      if (chunked || req.get_header_value<std::uint64_t>("Content-Length") > kMaxBody) {
        res.status = 413;
        res.set_header("Connection", "close");
        res.set_content("request body too large", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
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
      const std::string why = WhyCannotListen(host, port);
      error = "cannot listen on " + host + ":" + std::to_string(port) +
              (why.empty() ? std::string() : " (" + why + ")");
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
  static StatusRequest Request(const httplib::Request& req) {
    StatusRequest request;
    request.method = req.method;
    request.path = req.path;
    request.authorization = req.get_header_value("Authorization");
    request.host = req.get_header_value("Host");
    request.origin = req.get_header_value("Origin");
    request.body = req.body;
    request.cookie = req.get_header_value("Cookie");
    request.peer = req.remote_addr;
    for (const auto& [name, value] : req.params) request.query.emplace(name, value);
    if (req.has_header("Content-Length")) {
      request.content_length = static_cast<long long>(std::min<std::uint64_t>(
          req.get_header_value<std::uint64_t>("Content-Length"), 1ULL << 62));
    }
    return request;
  }

  void Answer(const StatusRequest& request, httplib::Response& res) {
    StatusReply reply;
    try {
      reply = handler_(request);
    } catch (const std::exception& e) {
      reply = {500, "text/plain; charset=utf-8", e.what(), {}};
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.content_type.c_str());
  }

  StatusHandler handler_;
  const StreamedRoute streamed_;
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  int port_ = -1;
};

}  // namespace

std::unique_ptr<StatusServer> StartStatusServer(const std::string& host, int port,
                                                StatusHandler handler, std::string& error,
                                                const StreamedRoute& streamed) {
  auto server = std::make_unique<HttplibStatusServer>(std::move(handler), streamed);
  if (!server->Bind(host, port, error)) return nullptr;
  return server;
}

}  // namespace pontalis::status
