/*
 * POSIX implementation of UdpSocket. handle_ holds a file descriptor, or kNoSocket when closed,
 * and moving transfers it so that only one object ever closes a descriptor. ToSockaddr converts
 * the host-order Endpoint to network order, and Receive converts the sender back. Every operation
 * on a closed socket fails softly instead of touching a descriptor.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "UdpSocket.h"

namespace vxsim {

namespace {

constexpr intptr_t kNoSocket = -1;

sockaddr_in ToSockaddr(const Endpoint& e) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(e.address);
  sa.sin_port = htons(e.port);
  return sa;
}

}  // namespace

UdpSocket::UdpSocket() : handle_(kNoSocket) {}

UdpSocket::~UdpSocket() { Close(); }

// The source is left closed, so its destructor does nothing.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoSocket)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    // Closes any descriptor this object owned before taking the other one.
    Close();
    handle_ = std::exchange(other.handle_, kNoSocket);
  }
  return *this;
}

bool UdpSocket::IsOpen() const { return handle_ != kNoSocket; }

void UdpSocket::Close() {
  if (handle_ != kNoSocket) ::close(static_cast<int>(handle_));
  handle_ = kNoSocket;
}

uint16_t UdpSocket::Bind(const std::string& address, uint16_t port) {
  Endpoint e;
  if (!ParseAddress(address, e.address))
    throw std::runtime_error("not an IPv4 address: " + address);
  e.port = port;
  // Rebinding an open object first releases its old descriptor.
  Close();
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  handle_ = fd;
  const sockaddr_in sa = ToSockaddr(e);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // errno is saved before Close, which may overwrite it.
    const std::string why = std::strerror(errno);
    Close();
    throw std::runtime_error("bind " + address + ":" + std::to_string(port) + ": " + why);
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  return ntohs(bound.sin_port);
}

void UdpSocket::SetBufferSizes(int bytes) {
  if (handle_ == kNoSocket) return;
  const int fd = static_cast<int>(handle_);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool UdpSocket::WaitReadable(int timeout_ms) {
  if (handle_ == kNoSocket) return false;
  pollfd p{static_cast<int>(handle_), POLLIN, 0};
  // False on timeout, on a poll error, or when the socket is not readable.
  return ::poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN) != 0;
}

long UdpSocket::Receive(uint8_t* buf, size_t capacity, Endpoint& from) {
  if (handle_ == kNoSocket) return -1;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // With MSG_TRUNC, recvfrom on Linux returns the datagram's real length even when only capacity
  // bytes were copied.
  const ssize_t n = ::recvfrom(static_cast<int>(handle_), buf, capacity, MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) return -1;
  from.address = ntohl(sa.sin_addr.s_addr);
  from.port = ntohs(sa.sin_port);
  return static_cast<long>(n);
}

bool UdpSocket::Send(const uint8_t* data, size_t size, const Endpoint& to) {
  if (handle_ == kNoSocket) return false;
  const sockaddr_in sa = ToSockaddr(to);
  const ssize_t n = ::sendto(static_cast<int>(handle_), data, size, 0,
                             reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  // True only when the whole datagram was handed to the system.
  return n == static_cast<ssize_t>(size);
}

bool UdpSocket::ParseAddress(const std::string& text, uint32_t& address) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  // inet_pton yields network order; Endpoint holds host order.
  address = ntohl(a.s_addr);
  return true;
}

std::string UdpSocket::FormatAddress(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace vxsim
