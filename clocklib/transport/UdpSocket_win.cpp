// winsock2.h before windows.h and the other socket headers.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>
// clang-format on

#include <cstring>

#include "transport/UdpSocket.h"

namespace vexor {

namespace {

constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

SOCKET AsSocket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

SocketLibrary::SocketLibrary() {
  WSADATA data{};
  started_ = WSAStartup(kWinsockVersion, &data) == 0;
  version_ok_ = started_ && data.wVersion == kWinsockVersion;
}

SocketLibrary::~SocketLibrary() {
  if (started_) WSACleanup();
}

bool ResolveHostName(const char* name, std::uint32_t* address) {
  // The resolver needs the socket library, whether or not a session started it.
  const SocketLibrary library;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool resolved = false;
  for (const addrinfo* a = found; a != nullptr && !resolved; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr ||
        a->ai_addrlen < static_cast<int>(sizeof(sockaddr_in))) {
      continue;
    }
    sockaddr_in in{};
    memcpy(&in, a->ai_addr, sizeof in);
    *address = in.sin_addr.s_addr;
    resolved = true;
  }
  freeaddrinfo(found);
  return resolved;
}

// The kernel's tick count: milliseconds since boot, wrapping after 49.7 days.
std::uint32_t TickMilliseconds() { return static_cast<std::uint32_t>(GetTickCount()); }

bool UdpSocket::Open(int receive_buffer_bytes) {
  Close();
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return false;
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (receive_buffer_bytes > 0) {
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer_bytes),
                 sizeof receive_buffer_bytes);
  }
  // An ICMP "port unreachable" for an earlier datagram would otherwise fail
  // the next receive with WSAECONNRESET; a clock that is down must look like
  // a clock that is silent, as on other platforms.
  BOOL report_reset = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &report_reset, sizeof report_reset, nullptr, 0, &returned, nullptr,
           nullptr);
  handle_ = static_cast<std::intptr_t>(s);
  return true;
}

bool UdpSocket::Bind(const Ipv4Endpoint& local) {
  if (!IsOpen()) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = local.address;
  sa.sin_port = local.port;
  return ::bind(AsSocket(handle_), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

void UdpSocket::Close() {
  if (IsOpen()) ::closesocket(AsSocket(handle_));
  handle_ = kInvalid;
}

long UdpSocket::SendTo(const void* data, std::size_t length, const Ipv4Endpoint& to) {
  if (!IsOpen() || length > static_cast<std::size_t>(INT_MAX)) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = to.address;
  sa.sin_port = to.port;
  int n = ::sendto(AsSocket(handle_), static_cast<const char*>(data), static_cast<int>(length), 0,
                   reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  return n == SOCKET_ERROR ? -1 : static_cast<long>(n);
}

UdpSocket::Wait UdpSocket::WaitReadable(int timeout_ms) {
  if (!IsOpen()) return Wait::kError;
  if (timeout_ms < 0) timeout_ms = 0;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(AsSocket(handle_), &readable);
  timeval tv{};
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  // The first argument is ignored by WinSock.
  int r = ::select(0, &readable, nullptr, nullptr, &tv);
  if (r == SOCKET_ERROR) return Wait::kError;
  if (r == 0) return Wait::kTimeout;
  return FD_ISSET(AsSocket(handle_), &readable) ? Wait::kReadable : Wait::kError;
}

long UdpSocket::ReceiveFrom(void* buffer, std::size_t capacity, Ipv4Endpoint* from) {
  if (!IsOpen()) return -1;
  int size = capacity > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
  sockaddr_in sa{};
  int len = sizeof sa;
  int n = ::recvfrom(AsSocket(handle_), static_cast<char*>(buffer), size, 0,
                     reinterpret_cast<sockaddr*>(&sa), &len);
  if (n == SOCKET_ERROR) {
    // A longer datagram fills the buffer and is reported as an error; the
    // caller gets the first `capacity` bytes and a length above `capacity`.
    if (WSAGetLastError() != WSAEMSGSIZE) return -1;
    n = size < INT_MAX ? size + 1 : size;
  }
  if (from != nullptr) {
    from->address = sa.sin_addr.s_addr;
    from->port = sa.sin_port;
  }
  return static_cast<long>(n);
}

long UdpSocket::ReceiveWaiting(void* buffer, std::size_t capacity, Ipv4Endpoint* from) {
  switch (WaitReadable(0)) {
    case Wait::kReadable:
      return ReceiveFrom(buffer, capacity, from);
    case Wait::kTimeout:
    case Wait::kError:  // WaitReadable reports it again when the caller waits
      break;
  }
  return kNothingWaiting;
}

Ipv4Endpoint UdpSocket::LocalEndpoint() const {
  Ipv4Endpoint e;
  if (!IsOpen()) return e;
  sockaddr_in sa{};
  int len = sizeof sa;
  if (::getsockname(AsSocket(handle_), reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
    e.address = sa.sin_addr.s_addr;
    e.port = sa.sin_port;
  }
  return e;
}

}  // namespace vexor
