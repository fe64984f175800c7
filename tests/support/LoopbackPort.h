#pragma once

#include <sys/socket.h>

#include <cstdint>

namespace pontalis::test {

// A socket of the given type bound to a free port on 127.0.0.1, listening
// when asked (stream sockets), and closed with the object. While it lives no
// other test can take the port: a bound stream socket that does not listen
// refuses every connection, a listening one accepts and then says nothing.
class HeldPort {
 public:
  explicit HeldPort(int type = SOCK_STREAM, bool listening = false);
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port of the given type on 127.0.0.1 that was free a moment ago: nothing
// listens there once this returns.
std::uint16_t FreeLoopbackPort(int type = SOCK_STREAM);

}  // namespace pontalis::test
