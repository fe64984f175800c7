#include "StalledListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace idsim {
namespace {

// Room for the connections of a few attempts that wait for a TLS answer.
constexpr int kTlsBacklog = 64;

// Address and port in network byte order; port 0 lets bind pick a free port.
sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

}  // namespace

StalledListener::StalledListener(Stage stage) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr = Loopback(0);
  // Backlog 0 leaves room for exactly one waiting connection on Linux.
  const int backlog = stage == Stage::kTcp ? 0 : kTlsBacklog;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, backlog) != 0) {
    close(listen_fd_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  // Reads back the port the kernel chose for port 0.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (stage == Stage::kTcp) {
    // The filler connection takes the single queue slot and, never accepted, stays there for the
    // object's lifetime.
    filler_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target = Loopback(port_);
    if (filler_fd_ < 0 ||
        connect(filler_fd_, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      // Closes whatever was opened so a failed constructor leaks no descriptor.
      if (filler_fd_ >= 0) close(filler_fd_);
      close(listen_fd_);
      throw std::runtime_error("cannot fill the accept queue");
    }
  }
}

StalledListener::~StalledListener() {
  if (filler_fd_ >= 0) close(filler_fd_);
  close(listen_fd_);
}

std::string StalledListener::Address() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace idsim
