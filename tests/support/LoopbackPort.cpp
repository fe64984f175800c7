#include "LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <stdexcept>

namespace pontalis::test {

HeldPort::HeldPort(int type, bool listening) : fd_(::socket(AF_INET, type, 0)) {
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // On any failure the socket is closed before throwing, since the destructor never runs for a
  // constructor that throws.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      (listening && ::listen(fd_, 64) != 0) ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd_);
    throw std::runtime_error("no free loopback port");
  }
  port_ = ntohs(address.sin_port);
}

HeldPort::~HeldPort() { ::close(fd_); }

std::uint16_t FreeLoopbackPort(int type) { return HeldPort(type).port(); }

}  // namespace pontalis::test
