#ifndef VEXOR_TRANSPORT_UDPSOCKET_H
#define VEXOR_TRANSPORT_UDPSOCKET_H

#include <cstddef>
#include <cstdint>

namespace vexor {

// IPv4 address and port, both in network byte order.
struct Ipv4Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

// Starts the platform's socket library for as long as the object lives (nothing to do on
// POSIX). VersionOk is false when the platform granted a version other than the one asked for.
class SocketLibrary {
 public:
  SocketLibrary();
  ~SocketLibrary();
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;
  bool VersionOk() const { return version_ok_; }

 private:
  bool version_ok_ = true;
  bool started_ = false;
};

// Reads a dotted IPv4 address of four decimal pieces of 1 to 3 digits, each 0 to 255, into
// network byte order. Leading zeros are decimal ("010" is ten), never octal, and a text of
// digits and dots alone is never handed to the resolver. A host name (IsHostNameText) is
// resolved: its first IPv4 address. False when neither gives an address.
bool ResolveIpv4(const char* host, std::uint32_t* address);

// Whether the text has the form of a host name: letters, digits, "-" and ".", at least one
// letter or "-", not starting with "." or "-", at most 253 characters.
bool IsHostNameText(const char* host);

// The first IPv4 address the platform's resolver gives for a name, in network byte order.
bool ResolveHostName(const char* name, std::uint32_t* address);

// The platform's millisecond tick count (any origin; it wraps).
std::uint32_t TickMilliseconds();

// One IPv4 datagram socket, closed with the object.
class UdpSocket {
 public:
  enum class Wait { kReadable, kTimeout, kError };

  UdpSocket() = default;
  ~UdpSocket() { Close(); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens the socket and asks for a receive buffer of `receive_buffer_bytes` (the platform may
  // grant less; that is not a failure). Closes any socket held first.
  bool Open(int receive_buffer_bytes);
  // Binds to `local` (address 0 and port 0: any address, a port the system picks).
  bool Bind(const Ipv4Endpoint& local);
  bool IsOpen() const { return handle_ != kInvalid; }
  void Close();

  // Bytes sent, or -1.
  long SendTo(const void* data, std::size_t length, const Ipv4Endpoint& to);
  // Waits at most `timeout_ms` milliseconds (0 polls) for a datagram to read.
  Wait WaitReadable(int timeout_ms);
  // Receives one datagram; its length, or -1. A datagram longer than `capacity` is cut to
  // `capacity` bytes and reported with a length above `capacity`.
  long ReceiveFrom(void* buffer, std::size_t capacity, Ipv4Endpoint* from);
  // As ReceiveFrom when a datagram is already waiting; kNothingWaiting at once otherwise (also
  // when the socket is not open or cannot be polled: WaitReadable then says why).
  static constexpr long kNothingWaiting = -2;
  long ReceiveWaiting(void* buffer, std::size_t capacity, Ipv4Endpoint* from);
  // The bound local address, or a zero endpoint.
  Ipv4Endpoint LocalEndpoint() const;

 private:
  static constexpr std::intptr_t kInvalid = -1;
  std::intptr_t handle_ = kInvalid;
};

}  // namespace vexor

#endif
