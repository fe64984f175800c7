/*
 * POSIX side of the socket layer: UdpSocket keeps a file descriptor in handle_, and every call
 * first checks IsOpen, so a closed socket yields -1, kError or kNothingWaiting instead of touching
 * a stale descriptor. Blocking calls are repeated when a signal interrupts them (EINTR), so a
 * signal is never reported as a failure. Host names go through getaddrinfo, and the tick count
 * comes from the steady clock.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "transport/UdpSocket.h"

namespace vexor {

// POSIX needs no library start-up, so version_ok_ keeps its default of true and the destructor has
// nothing to undo.
SocketLibrary::SocketLibrary() = default;
SocketLibrary::~SocketLibrary() = default;

bool ResolveHostName(const char* name, std::uint32_t* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // A nonzero result or an empty list both mean no address; nothing has been allocated that needs
  // freeing on this path.
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  // From here the list is released on every return, including the early one from inside the loop.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> held(found, ::freeaddrinfo);
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // Entries that are not IPv4 or too short to copy as a sockaddr_in are skipped; the first
    // usable one wins, and its s_addr is already in network order.
    if (a->ai_family != AF_INET || a->ai_addr == nullptr ||
        a->ai_addrlen < static_cast<socklen_t>(sizeof(sockaddr_in))) {
      continue;
    }
    sockaddr_in in{};
    std::memcpy(&in, a->ai_addr, sizeof in);
    *address = in.sin_addr.s_addr;
    return true;
  }
  return false;
}

std::uint32_t TickMilliseconds() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  // The steady clock's origin is unspecified; the cast keeps only the low 32 bits, so the value
  // wraps about every 49.7 days.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool UdpSocket::Open(int receive_buffer_bytes) {
  Close();
  // SOCK_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (receive_buffer_bytes > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
  }
  handle_ = fd;
  return true;
}

bool UdpSocket::Bind(const Ipv4Endpoint& local) {
  if (!IsOpen()) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = local.address;
  sa.sin_port = local.port;
  return ::bind(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

void UdpSocket::Close() {
  if (IsOpen()) ::close(static_cast<int>(handle_));
  handle_ = kInvalid;
}

long UdpSocket::SendTo(const void* data, std::size_t length, const Ipv4Endpoint& to) {
  if (!IsOpen()) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = to.address;
  sa.sin_port = to.port;
  ssize_t n;
  do {
    n = ::sendto(static_cast<int>(handle_), data, length, 0, reinterpret_cast<sockaddr*>(&sa),
                 sizeof sa);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

UdpSocket::Wait UdpSocket::WaitReadable(int timeout_ms) {
  if (!IsOpen()) return Wait::kError;
  pollfd p{static_cast<int>(handle_), POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // On EINTR the wait resumes with only the time left to the deadline; e.g. a 1000 ms wait
    // interrupted at 400 ms resumes with 600, so signals never stretch it.
    int r = ::poll(&p, 1, timeout_ms);
    // A ready descriptor without POLLIN (for example POLLERR) counts as an error, not as data.
    if (r > 0) return (p.revents & POLLIN) != 0 ? Wait::kReadable : Wait::kError;
    if (r == 0) return Wait::kTimeout;
    if (errno != EINTR) return Wait::kError;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    timeout_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }
}

long UdpSocket::ReceiveFrom(void* buffer, std::size_t capacity, Ipv4Endpoint* from) {
  if (!IsOpen()) return -1;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ssize_t n;
  // MSG_TRUNC reports the datagram's whole length, so a longer one is recognised.
  do {
    n = ::recvfrom(static_cast<int>(handle_), buffer, capacity, MSG_TRUNC,
                   reinterpret_cast<sockaddr*>(&sa), &len);
  } while (n < 0 && errno == EINTR);
  // The sender is written only when a datagram was received; on failure *from keeps its old value.
  if (n >= 0 && from != nullptr) {
    from->address = sa.sin_addr.s_addr;
    from->port = sa.sin_port;
  }
  return static_cast<long>(n);
}

long UdpSocket::ReceiveWaiting(void* buffer, std::size_t capacity, Ipv4Endpoint* from) {
  if (!IsOpen()) return kNothingWaiting;  // WaitReadable then reports the error
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ssize_t n;
  do {
    // MSG_DONTWAIT makes only this call non-blocking, leaving the socket's own mode unchanged.
    n = ::recvfrom(static_cast<int>(handle_), buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&sa), &len);
  } while (n < 0 && errno == EINTR);
  // An empty queue (EAGAIN or EWOULDBLOCK) is kNothingWaiting; any other error is -1.
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? kNothingWaiting : -1;
  if (from != nullptr) {
    from->address = sa.sin_addr.s_addr;
    from->port = sa.sin_port;
  }
  return static_cast<long>(n);
}

Ipv4Endpoint UdpSocket::LocalEndpoint() const {
  Ipv4Endpoint e;
  if (!IsOpen()) return e;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // If getsockname fails, the zero endpoint is returned.
  if (::getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
    e.address = sa.sin_addr.s_addr;
    e.port = sa.sin_port;
  }
  return e;
}

}  // namespace vexor
