#include "HttpServer.h"

#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "SelfSignedCert.h"

namespace idsim {
namespace {

// Largest request body taken; the service sends a few hundred bytes.
constexpr size_t kMaxBody = 4 * 1024 * 1024;
// A client that stops sending (or reading) mid-request is dropped after this long.
constexpr time_t kClientTimeoutSeconds = 5;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Fills path and query from the target as sent ("/a.fcgi?x=1", or an
// absolute URL); neither is decoded.
void SplitTarget(Request& request) {
  std::string target = request.target;
  if (size_t scheme = target.find("://"); scheme != std::string::npos) {
    size_t slash = target.find('/', scheme + 3);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  size_t q = target.find('?');
  request.path = target.substr(0, q);
  // "/a.fcgi" ends up as "a.fcgi"; the query is empty when no "?" was sent.
  if (!request.path.empty() && request.path.front() == '/') request.path.erase(0, 1);
  request.query = q == std::string::npos ? "" : target.substr(q + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes turned into their bytes; anything else, "+" included, as is.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" not followed by two hex digits, such as a "%4" at the very end, is kept as a literal
    // character.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string Request::Header(const std::string& name) const {
  const std::string wanted = Lower(name);
  for (const auto& [key, value] : headers)
    if (Lower(key) == wanted) return value;
  return {};
}

std::optional<std::string> Request::FindQueryParam(const std::string& name) const {
  size_t pos = 0;
  // The <= also visits the empty piece after a trailing "&" and handles an empty query; pos = end
  // + 1 then passes size() and ends the loop.
  while (pos <= query.size()) {
    size_t end = query.find('&', pos);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    // Only the first matching pair counts, and a bare name with no "=" matches too with an empty
    // value, so "?x" makes HasQueryParam("x") true.
    if (pair.substr(0, eq) == name)
      return eq == std::string::npos ? "" : PercentDecoded(pair.substr(eq + 1));
    pos = end + 1;
  }
  return std::nullopt;
}

bool Request::HasQueryParam(const std::string& name) const {
  return FindQueryParam(name).has_value();
}

std::string Request::QueryParam(const std::string& name) const {
  return FindQueryParam(name).value_or("");
}

struct HttpServer::Impl {
  std::unique_ptr<httplib::Server> server;
};

HttpServer::HttpServer(Handler handler, bool tls, std::uint16_t port)
    : handler_(std::move(handler)), tls_(tls), impl_(std::make_unique<Impl>()) {
  // A client that closes early must not kill the process on the next write.
  signal(SIGPIPE, SIG_IGN);
  if (tls) {
    std::string failure;
    // A false return leaves the server invalid, and the is_valid check below reports it with the
    // message caught here.
    auto server = std::make_unique<httplib::SSLServer>([this, &failure](SSL_CTX& ctx) {
      try {
        identity_->Install(&ctx);
        return true;
      } catch (const std::exception& e) {
        failure = e.what();
        return false;
      }
    });
    if (!server->is_valid()) throw std::runtime_error("cannot set up TLS: " + failure);
    impl_->server = std::move(server);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *impl_->server;
  server.set_payload_max_length(kMaxBody);
  server.set_read_timeout(kClientTimeoutSeconds, 0);
  server.set_write_timeout(kClientTimeoutSeconds, 0);
  // Every method on any path goes to Serve, so routing and 404 answers are up to the handler.
  const auto serve = [this](const httplib::Request& in, httplib::Response& out) { Serve(in, out); };
  server.Get(".*", serve);
  server.Post(".*", serve);
  server.Put(".*", serve);
  server.Patch(".*", serve);
  server.Delete(".*", serve);
  server.Options(".*", serve);
  if (port == 0) {
    // bind_to_any_port returns the port the system picked, or a value <= 0 on failure.
    const int bound = server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = static_cast<std::uint16_t>(bound);
  } else {
    if (!server.bind_to_port("127.0.0.1", port))
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    port_ = port;
  }
  // Set once listen_after_bind returns, so the wait below also ends when the accept loop fails to
  // start.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([&server, ended] {
    server.listen_after_bind();
    *ended = true;
  });
  // stop() does nothing before the accept loop runs, which would leave the
  // thread in accept() for good: wait until it runs (or has given up).
  while (!server.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The thread has already returned here; it is joined before throwing because destroying a
  // joinable std::thread calls std::terminate.
  if (!server.is_running()) {
    thread_.join();
    throw std::runtime_error("the server did not start on 127.0.0.1:" + std::to_string(port_));
  }
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Stop() {
  // After the first Stop the thread is no longer joinable, so the destructor's later call does
  // nothing.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // Setting stopping_ under the lock before notifying means a Delay waiter cannot miss the
    // change between checking its predicate and sleeping.
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // Sleeping handlers are woken before the server stops, so join does not wait out long or endless
  // delays.
  impl_->server->stop();
  thread_.join();
}

std::string HttpServer::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string HttpServer::BaseUrl() const {
  return std::string(tls_ ? "https://" : "http://") + Address();
}

std::vector<Request> HttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void HttpServer::Delay(int ms) {
  std::unique_lock lock(mutex_);
  if (ms == Reply::kForever) {
    // Only kForever waits without a limit; other negative values and 0 do not wait at all.
    stop_cv_.wait(lock, [this] { return stopping_; });
  } else if (ms > 0) {
    stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
  }
}

void HttpServer::Serve(const httplib::Request& in, httplib::Response& out) {
  Request request;
  request.method = in.method;
  request.target = in.target;
  SplitTarget(request);
  request.headers.assign(in.headers.begin(), in.headers.end());
  request.body = in.body;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the handler runs, so a request whose answer is delayed or dropped still
    // shows up in Requests().
    requests_.push_back(request);
  }

  Reply reply;
  try {
    reply = handler_(request);
  } catch (const std::exception& e) {
    // An exception from the handler becomes a 500 answer with its message as the body.
    reply = Reply{500, "text/plain", e.what()};
  }
  Delay(reply.delay_ms);
  bool stopping = false;
  {
    std::lock_guard lock(mutex_);
    stopping = stopping_;
  }
  out.status = reply.status;
  for (const auto& [name, value] : reply.headers) out.set_header(name, value);
  // A stop that arrives during the delay also drops the answer instead of sending it.
  if (reply.drop || stopping) {
    // Headers announce a body that never comes: the provider's refusal
    // makes the server close the connection after the headers.
    out.set_content_provider(1, reply.content_type,
                             [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  if (reply.stream) {
    out.set_chunked_content_provider(
        reply.content_type, [stream = std::move(reply.stream)](size_t, httplib::DataSink& sink) {
          std::string piece;
          const bool more = stream(piece);
          if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
          if (!more) sink.done();
          return true;
        });
    return;
  }
  out.set_content(reply.body, reply.content_type);
}

}  // namespace idsim
