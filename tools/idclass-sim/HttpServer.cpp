#include "HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include "SelfSignedCert.h"

namespace idsim {
namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 4 * 1024 * 1024;
// A client that stops sending mid-request is dropped after this long.
constexpr int kClientTimeoutSeconds = 5;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Reads and writes one connection, plain or over TLS.
class Connection {
 public:
  Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  // Bytes read (0 at end of stream or on error).
  size_t Read(char* buf, size_t size) {
    if (ssl_) {
      int n = SSL_read(ssl_, buf, static_cast<int>(std::min<size_t>(size, 1 << 20)));
      return n > 0 ? static_cast<size_t>(n) : 0;
    }
    ssize_t n = recv(fd_, buf, size, 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  bool WriteAll(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      size_t chunk = std::min<size_t>(data.size() - done, 1 << 20);
      if (ssl_) {
        int n = SSL_write(ssl_, data.data() + done, static_cast<int>(chunk));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
      } else {
        ssize_t n = send(fd_, data.data() + done, chunk, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
      }
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

// Parses "METHOD target HTTP/1.x" and the header lines; false when malformed.
bool ParseHead(const std::string& head, Request& request) {
  size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  size_t sp1 = first.find(' ');
  size_t sp2 = first.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  request.method = first.substr(0, sp1);
  request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string target = request.target;
  if (size_t scheme = target.find("://"); scheme != std::string::npos) {
    size_t slash = target.find('/', scheme + 3);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  size_t q = target.find('?');
  request.path = target.substr(0, q);
  if (!request.path.empty() && request.path.front() == '/') request.path.erase(0, 1);
  request.query = q == std::string::npos ? "" : target.substr(q + 1);
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return true;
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
  while (pos <= query.size()) {
    size_t end = query.find('&', pos);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string::npos ? "" : pair.substr(eq + 1);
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

struct HttpServer::Tls {
  struct CtxDeleter {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  };
  std::unique_ptr<SSL_CTX, CtxDeleter> ctx;
};

HttpServer::HttpServer(Handler handler, bool tls, std::uint16_t port)
    : handler_(std::move(handler)) {
  // A client that closes early must not kill the process on the next write.
  signal(SIGPIPE, SIG_IGN);
  if (tls) {
    tls_ = std::make_unique<Tls>();
    tls_->ctx.reset(SSL_CTX_new(TLS_server_method()));
    if (!tls_->ctx) throw std::runtime_error("cannot create a TLS context");
    InstallSelfSignedCertificate(tls_->ctx.get());
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int yes = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0) {
    close(listen_fd_);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    close(listen_fd_);
    throw std::runtime_error("pipe failed");
  }
  thread_ = std::thread([this] { Run(); });
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  char byte = 0;
  [[maybe_unused]] ssize_t n = write(wake_pipe_[1], &byte, 1);
  thread_.join();
  close(listen_fd_);
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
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
  if (ms <= 0) return;
  std::unique_lock lock(mutex_);
  stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void HttpServer::Run() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0 || stopping_) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval tv{kClientTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Serve(fd);
    close(fd);
  }
}

void HttpServer::Serve(int fd) {
  struct SslDeleter {
    void operator()(SSL* s) const { SSL_free(s); }
  };
  std::unique_ptr<SSL, SslDeleter> ssl;
  if (tls_) {
    ssl.reset(SSL_new(tls_->ctx.get()));
    if (!ssl) return;
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1) {
      ERR_clear_error();
      return;
    }
  }
  Connection conn(fd, ssl.get());

  std::string data;
  char buf[16384];
  size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead) return;
    size_t n = conn.Read(buf, sizeof buf);
    if (n == 0) return;
    data.append(buf, n);
  }
  Request request;
  if (!ParseHead(data.substr(0, head_end), request)) return;
  size_t length = 0;
  if (std::string cl = request.Header("Content-Length"); !cl.empty()) {
    try {
      length = std::stoul(cl);
    } catch (const std::exception&) {
      return;
    }
  }
  if (length > kMaxBody) return;
  if (Lower(request.Header("Expect")) == "100-continue" &&
      !conn.WriteAll("HTTP/1.1 100 Continue\r\n\r\n"))
    return;
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    size_t n = conn.Read(buf, sizeof buf);
    if (n == 0) return;
    request.body.append(buf, n);
  }
  request.body.resize(length);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }

  Reply reply;
  try {
    reply = handler_(request);
  } catch (const std::exception& e) {
    reply = Reply{500, "text/plain", e.what()};
  }
  Delay(reply.delay_ms);
  if (reply.drop || stopping_) {
    if (ssl) SSL_shutdown(ssl.get());
    return;
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                    "\r\nContent-Type: " + reply.content_type +
                    "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                    "\r\nConnection: close\r\n\r\n" + reply.body;
  if (conn.WriteAll(out) && ssl) SSL_shutdown(ssl.get());
  ERR_clear_error();
}

}  // namespace idsim
