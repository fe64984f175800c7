#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "status/FormText.h"
#include "status/HttpHead.h"
#include "status/StatusServer.h"

namespace pontalis::status {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Requests that have their whole head are answered by this many threads;
// heads are read by one thread of their own, whatever their number, so a
// crowd of slow clients never occupies the threads that answer.
constexpr int kWorkers = 4;
constexpr std::size_t kReadChunk = 16 * 1024;
// After an error answer the rest of what the client sends is read and
// dropped for a moment, so the answer is not lost to a reset; bounded.
constexpr milliseconds kDrainTime{1000};
constexpr std::size_t kDrainBytes = 1024 * 1024;

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

bool SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

void SetTimeouts(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string PeerAddress(const sockaddr_storage& peer) {
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
  } else if (peer.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text,
                sizeof text);
  }
  return text;
}

std::string Response(const StatusReply& reply, bool head_only) {
  std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) +
                     "\r\nContent-Type: " + reply.content_type +
                     "\r\nContent-Length: " + std::to_string(reply.body.size());
  for (const auto& [name, value] : reply.headers) {
    // A route's own header never splits the answer: line ends are dropped.
    if (name.find_first_of("\r\n:") != std::string::npos) continue;
    if (value.find_first_of("\r\n") != std::string::npos) continue;
    text += "\r\n" + name + ": " + value;
  }
  text += "\r\nConnection: close\r\n\r\n";
  if (!head_only) text += reply.body;
  return text;
}

StatusReply ErrorReply(int status) {
  return {status, "text/plain; charset=utf-8", std::string(ReasonPhrase(status)) + "\n", {}};
}

// Writes all of `bytes` on a blocking socket with a send time-out.
bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// A connection whose head is still being read, or whose error answer has
// been sent and whose remaining input is dropped.
struct Pending {
  int fd = -1;
  std::string address;
  std::string received;
  Clock::time_point started;
  Clock::time_point deadline;
  bool draining = false;
  std::size_t drained = 0;
};

// A request with its whole head, handed to a worker.
struct Job {
  int fd = -1;
  std::string address;
  HttpHead head;
  std::string body;  // what of the body came with the head
  unsigned long long length = 0;
};

class PosixStatusServer : public StatusServer {
 public:
  PosixStatusServer(StatusHandler handler, const StatusServerLimits& limits)
      : handler_(std::move(handler)), limits_(limits) {}

  ~PosixStatusServer() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    jobs_ready_.notify_all();
    if (wake_[1] >= 0) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }
    if (io_thread_.joinable()) io_thread_.join();
    for (std::thread& worker : workers_) worker.join();
    for (Job& job : jobs_) CloseFd(job.fd);
    CloseFd(listener_);
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
  }

  bool Bind(const std::string& host, int port, std::string& error) {
    error = "cannot listen on " + host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
      return false;
    }
    for (addrinfo* a = found; a != nullptr && listener_ < 0; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) continue;
      // Address reuse for a quick restart, but no shared port: a second
      // listener on the same port must fail rather than take requests.
      int yes = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
        listener_ = fd;
      } else {
        ::close(fd);
      }
    }
    ::freeaddrinfo(found);
    if (listener_ < 0) {
      const std::string why = WhyCannotListen(host, port);
      if (!why.empty()) error += " (" + why + ")";
      return false;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
    port_ =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                          : reinterpret_cast<const sockaddr_in&>(bound).sin_port);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    error.clear();
    io_thread_ = std::thread([this] { ReadHeads(); });
    for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { Answer(); });
    return true;
  }

  int Port() const override { return port_; }

 private:
  // ---- the head reader -------------------------------------------------

  void ReadHeads() {
    std::vector<pollfd> polled;
    for (;;) {
      polled.clear();
      polled.push_back({wake_[0], POLLIN, 0});
      polled.push_back({listener_, POLLIN, 0});
      Clock::time_point next = Clock::now() + milliseconds(1000);
      for (const Pending& p : pending_) {
        polled.push_back({p.fd, POLLIN, 0});
        next = std::min(next, p.deadline);
      }
      const auto wait = std::chrono::duration_cast<milliseconds>(next - Clock::now()).count();
      const int ready =
          ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(0, wait) + 1));
      if (ready < 0 && errno != EINTR) return;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
      }
      // Entries of `polled` from index 2 match `pending_` in order.
      auto it = pending_.begin();
      for (std::size_t i = 2; i < polled.size(); ++i) {
        auto current = it++;
        if ((polled[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0) Read(current);
      }
      const Clock::time_point now = Clock::now();
      for (auto p = pending_.begin(); p != pending_.end();) {
        auto current = p++;
        if (current->fd >= 0 && now >= current->deadline) {
          if (current->draining) {
            Drop(current);
          } else {
            Refuse(current, 408);
          }
        }
      }
      pending_.remove_if([](const Pending& p) { return p.fd < 0; });
      if ((polled[1].revents & POLLIN) != 0) Accept();
    }
    for (Pending& p : pending_) CloseFd(p.fd);
  }

  void Accept() {
    for (;;) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;  // EAGAIN: none left; anything else: try again at the next poll
      const std::string address = PeerAddress(peer);
      std::lock_guard lock(mutex_);
      if (open_[address] >= limits_.per_address) {
        ::close(fd);  // this client has its share open already
        continue;
      }
      if (open_total_ >= limits_.total && !EvictOldestHead()) {
        ::close(fd);  // every connection is being answered
        continue;
      }
      ++open_[address];
      ++open_total_;
      const Clock::time_point now = Clock::now();
      pending_.push_back({fd, address, {}, now, now + milliseconds(limits_.head_timeout_ms)});
    }
  }

  // The longest-waiting head makes room for a new connection: a crowd of
  // slow clients from many addresses cannot keep a new one out. Called with
  // `mutex_` held.
  bool EvictOldestHead() {
    auto oldest = pending_.end();
    for (auto p = pending_.begin(); p != pending_.end(); ++p) {
      if (p->fd >= 0 && (oldest == pending_.end() || p->started < oldest->started)) oldest = p;
    }
    if (oldest == pending_.end()) return false;
    ::close(oldest->fd);
    oldest->fd = -1;
    ForgetLocked(oldest->address);
    return true;
  }

  void Read(std::list<Pending>::iterator p) {
    if (p->fd < 0) return;
    char chunk[kReadChunk];
    const ssize_t n = ::recv(p->fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
      Drop(p);
      return;
    }
    if (p->draining) {
      p->drained += static_cast<std::size_t>(n);
      if (p->drained > kDrainBytes) Drop(p);
      return;
    }
    // Never more than the head's bound and one chunk is kept.
    p->received.append(chunk, static_cast<std::size_t>(n));
    HttpHead head;
    const HeadResult result =
        ParseHttpHead(p->received, {limits_.request_line, limits_.head}, &head);
    if (result.kind == HeadResult::kIncomplete) return;
    if (result.kind == HeadResult::kError) {
      Refuse(p, result.status);
      return;
    }
    const std::optional<unsigned long long> length = DeclaredBodyLength(head);
    if (!length) {
      Refuse(p, head.Header("Transfer-Encoding") ? 411 : 400);
      return;
    }
    if (*length > limits_.BodyLimit(head.path)) {
      Refuse(p, 413);  // from the declared length: none of the body is read
      return;
    }
    Job job{p->fd, p->address, std::move(head), p->received.substr(0), *length};
    job.body.erase(0, job.head.size);
    if (job.body.size() > job.length) job.body.resize(static_cast<std::size_t>(job.length));
    p->fd = -1;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    jobs_ready_.notify_one();
  }

  // Answers with `status`, closes the way out and drops what still comes
  // in for a moment.
  void Refuse(std::list<Pending>::iterator p, int status) {
    const std::string answer = Response(ErrorReply(status), false);
    // Small enough for the socket's buffer; a client that does not read it
    // loses it.
    [[maybe_unused]] const ssize_t n = ::send(p->fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::shutdown(p->fd, SHUT_WR);
    p->received.clear();
    p->received.shrink_to_fit();
    p->draining = true;
    p->deadline = Clock::now() + kDrainTime;
  }

  void Drop(std::list<Pending>::iterator p) {
    ::close(p->fd);
    p->fd = -1;
    std::lock_guard lock(mutex_);
    ForgetLocked(p->address);
  }

  void ForgetLocked(const std::string& address) {
    if (--open_[address] <= 0) open_.erase(address);
    --open_total_;
  }

  // ---- the workers -----------------------------------------------------

  void Answer() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        jobs_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      Serve(job);
      ::close(job.fd);
      std::lock_guard lock(mutex_);
      ForgetLocked(job.address);
    }
  }

  void Serve(Job& job) {
    SetBlocking(job.fd, true);
    SetTimeouts(job.fd, limits_.body_timeout_ms);
    const bool head_only = job.head.method == "HEAD";
    const bool streamed = !limits_.streamed.path.empty() && job.head.path == limits_.streamed.path;
    if (!streamed && job.body.size() < job.length) {
      const auto expect = job.head.Header("Expect");
      if (expect && (*expect == "100-continue" || *expect == "100-Continue")) {
        if (!SendAll(job.fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
      }
      job.body.reserve(static_cast<std::size_t>(job.length));
      char chunk[kReadChunk];
      while (job.body.size() < job.length) {
        const std::size_t want = std::min<std::size_t>(
            sizeof chunk, static_cast<std::size_t>(job.length) - job.body.size());
        const ssize_t n = ::recv(job.fd, chunk, want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          if (n < 0) SendAll(job.fd, Response(ErrorReply(408), false));
          return;
        }
        job.body.append(chunk, static_cast<std::size_t>(n));
      }
    }
    StatusRequest request;
    request.method = job.head.method;
    request.path = job.head.path;
    request.authorization = job.head.Header("Authorization").value_or("");
    request.host = job.head.Header("Host").value_or("");
    request.origin = job.head.Header("Origin").value_or("");
    request.cookie = job.head.Header("Cookie").value_or("");
    request.peer = job.address;
    if (const std::size_t mark = job.head.target.find('?'); mark != std::string::npos) {
      request.query = ParseFormText(job.head.target.substr(mark + 1));
    }
    if (job.head.Header("Content-Length")) {
      request.content_length = static_cast<long long>(job.length);
    }
    if (streamed) {
      // The body goes to the route piece by piece, as it arrives: what came
      // with the head first, then the rest, never more than declared.
      request.read_body = [&job](const StatusRequest::BodySink& sink) {
        unsigned long long given = 0;
        if (!job.body.empty()) {
          if (!sink(job.body.data(), job.body.size())) return false;
          given = job.body.size();
        }
        char chunk[kReadChunk];
        while (given < job.length) {
          const std::size_t want =
              static_cast<std::size_t>(std::min<unsigned long long>(sizeof chunk, job.length - given));
          const ssize_t n = ::recv(job.fd, chunk, want, 0);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return false;
          if (!sink(chunk, static_cast<std::size_t>(n))) return false;
          given += static_cast<unsigned long long>(n);
        }
        return true;
      };
    } else {
      request.body = std::move(job.body);
    }
    StatusReply reply;
    try {
      reply = handler_(request);
    } catch (const std::exception& e) {
      reply = {500, "text/plain; charset=utf-8", e.what(), {}};
    }
    if (SendAll(job.fd, Response(reply, head_only))) ::shutdown(job.fd, SHUT_WR);
  }

  StatusHandler handler_;
  const StatusServerLimits limits_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = -1;
  std::thread io_thread_;
  std::vector<std::thread> workers_;
  std::list<Pending> pending_;  // the head reader's own

  std::mutex mutex_;  // guards what follows
  std::condition_variable jobs_ready_;
  std::deque<Job> jobs_;
  std::map<std::string, int> open_;  // open connections by client address
  int open_total_ = 0;
  bool stopping_ = false;
};

}  // namespace

std::unique_ptr<StatusServer> StartStatusServer(const std::string& host, int port,
                                                StatusHandler handler, std::string& error,
                                                const StatusServerLimits& limits) {
  auto server = std::make_unique<PosixStatusServer>(std::move(handler), limits);
  if (!server->Bind(host, port, error)) return nullptr;
  return server;
}

}  // namespace pontalis::status
