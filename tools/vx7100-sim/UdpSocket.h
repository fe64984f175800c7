// The simulator's one platform seam for the network: a bound IPv4 UDP
// socket. UdpSocket_posix.cpp and UdpSocket_win.cpp implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxsim {

// An IPv4 address and port, both in host byte order.
struct Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

class UdpSocket {
 public:
  UdpSocket();
  ~UdpSocket();
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens the socket and binds it to a dotted IPv4 address ("0.0.0.0" for
  // any) and a port (0: the system picks one). Returns the bound port;
  // throws std::runtime_error on failure.
  uint16_t Bind(const std::string& address, uint16_t port);
  bool IsOpen() const;
  void Close();

  // Asks for send and receive buffers of at least this many bytes.
  void SetBufferSizes(int bytes);

  // Waits at most timeout_ms for a datagram; true when one is ready.
  bool WaitReadable(int timeout_ms);
  // Receives one datagram; returns its full length (the copy into buf is
  // cut at capacity), or -1 on failure.
  long Receive(uint8_t* buf, size_t capacity, Endpoint& from);
  bool Send(const uint8_t* data, size_t size, const Endpoint& to);

  // Parses dotted IPv4 text; false when it is not one.
  static bool ParseAddress(const std::string& text, uint32_t& address);
  static std::string FormatAddress(uint32_t address);

 private:
  intptr_t handle_;
};

}  // namespace vxsim
