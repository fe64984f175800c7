#include <mswsock.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "UdpSocket.h"

namespace vxsim {

namespace {

constexpr intptr_t kNoSocket = -1;

SOCKET AsSocket(intptr_t handle) { return static_cast<SOCKET>(handle); }

sockaddr_in ToSockaddr(const Endpoint& e) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(e.address);
  sa.sin_port = htons(e.port);
  return sa;
}

// Each socket object holds one reference on WinSock (WinSock counts them), so
// the simulator needs no start-up call of its own.
void StartWinsock() {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
}

// True when `address` (host byte order) is the any-address, a loopback
// address or one of this machine's IPv4 addresses. Windows refuses to bind
// anything else; Wine binds it anyway, so the check is made here.
bool IsLocalAddress(SOCKET s, uint32_t address) {
  if (address == INADDR_ANY || (address >> 24) == 127) return true;
  DWORD size = 0;
  WSAIoctl(s, SIO_ADDRESS_LIST_QUERY, nullptr, 0, nullptr, 0, &size, nullptr, nullptr);
  if (size == 0) return false;
  std::vector<char> buffer(size);
  if (WSAIoctl(s, SIO_ADDRESS_LIST_QUERY, nullptr, 0, buffer.data(), size, &size, nullptr,
               nullptr) != 0) {
    return false;
  }
  const auto* list = reinterpret_cast<const SOCKET_ADDRESS_LIST*>(buffer.data());
  for (INT i = 0; i < list->iAddressCount; ++i) {
    const SOCKADDR* sa = list->Address[i].lpSockaddr;
    if (sa != nullptr && sa->sa_family == AF_INET &&
        ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr) == address) {
      return true;
    }
  }
  return false;
}

std::string LastError(const std::string& what) {
  return what + ": WinSock error " + std::to_string(WSAGetLastError());
}

}  // namespace

UdpSocket::UdpSocket() : handle_(kNoSocket) { StartWinsock(); }

UdpSocket::~UdpSocket() {
  Close();
  WSACleanup();
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoSocket)) {
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNoSocket);
  }
  return *this;
}

bool UdpSocket::IsOpen() const { return handle_ != kNoSocket; }

void UdpSocket::Close() {
  if (handle_ != kNoSocket) ::closesocket(AsSocket(handle_));
  handle_ = kNoSocket;
}

uint16_t UdpSocket::Bind(const std::string& address, uint16_t port) {
  Endpoint e;
  if (!ParseAddress(address, e.address))
    throw std::runtime_error("not an IPv4 address: " + address);
  e.port = port;
  Close();
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) throw std::runtime_error(LastError("socket"));
  handle_ = static_cast<intptr_t>(s);
  // Without this, a client that went away (ICMP port unreachable) would fail
  // the next receive with WSAECONNRESET.
  BOOL report_reset = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &report_reset, sizeof report_reset, nullptr, 0, &returned, nullptr,
           nullptr);
  // Lets the clock take a new address on the port it serves while the old
  // socket is still open: Wine refuses a second loopback address on the same
  // port without it.
  BOOL reuse = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
  if (!IsLocalAddress(s, e.address)) {
    Close();
    throw std::runtime_error("bind " + address + ":" + std::to_string(port) +
                             ": not an address of this machine");
  }
  const sockaddr_in sa = ToSockaddr(e);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    const std::string why = LastError("bind " + address + ":" + std::to_string(port));
    Close();
    throw std::runtime_error(why);
  }
  sockaddr_in bound{};
  int len = sizeof bound;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len);
  return ntohs(bound.sin_port);
}

void UdpSocket::SetBufferSizes(int bytes) {
  if (handle_ == kNoSocket) return;
  const char* value = reinterpret_cast<const char*>(&bytes);
  ::setsockopt(AsSocket(handle_), SOL_SOCKET, SO_SNDBUF, value, sizeof bytes);
  ::setsockopt(AsSocket(handle_), SOL_SOCKET, SO_RCVBUF, value, sizeof bytes);
}

bool UdpSocket::WaitReadable(int timeout_ms) {
  if (handle_ == kNoSocket) return false;
  if (timeout_ms < 0) timeout_ms = 0;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(AsSocket(handle_), &readable);
  timeval tv{};
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  return ::select(0, &readable, nullptr, nullptr, &tv) > 0 &&
         FD_ISSET(AsSocket(handle_), &readable);
}

long UdpSocket::Receive(uint8_t* buf, size_t capacity, Endpoint& from) {
  if (handle_ == kNoSocket) return -1;
  const int size = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
  sockaddr_in sa{};
  int len = sizeof sa;
  int n = ::recvfrom(AsSocket(handle_), reinterpret_cast<char*>(buf), size, 0,
                     reinterpret_cast<sockaddr*>(&sa), &len);
  if (n == SOCKET_ERROR) {
    // WinSock does not tell the length of a datagram longer than the buffer;
    // one byte more than the capacity says "longer" to the caller.
    if (WSAGetLastError() != WSAEMSGSIZE) return -1;
    n = size + 1;
  }
  from.address = ntohl(sa.sin_addr.s_addr);
  from.port = ntohs(sa.sin_port);
  return static_cast<long>(n);
}

bool UdpSocket::Send(const uint8_t* data, size_t size, const Endpoint& to) {
  if (handle_ == kNoSocket || size > INT_MAX) return false;
  const sockaddr_in sa = ToSockaddr(to);
  const int n =
      ::sendto(AsSocket(handle_), reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
               reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  return n == static_cast<int>(size);
}

bool UdpSocket::ParseAddress(const std::string& text, uint32_t& address) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  address = ntohl(a.s_addr);
  return true;
}

std::string UdpSocket::FormatAddress(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace vxsim
