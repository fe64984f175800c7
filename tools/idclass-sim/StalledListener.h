#pragma once

#include <cstdint>
#include <string>

namespace idsim {

// A loopback TCP port where connections never get an answer, for testing
// connect time-outs. It listens but never accepts:
// - kTls: the kernel completes the TCP handshake, so a client's connect
//   succeeds, but no TLS (or HTTP) answer ever comes;
// - kTcp: its accept queue is kept full with a connection of its own, so the
//   kernel drops further SYNs and a client's TCP handshake never completes.
// The port is closed when the object goes.
class StalledListener {
 public:
  enum class Stage { kTcp, kTls };

  explicit StalledListener(Stage stage);
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;

  std::uint16_t Port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string Address() const;

 private:
  int listen_fd_ = -1;
  int filler_fd_ = -1;  // kTcp: the connection that fills the accept queue
  std::uint16_t port_ = 0;
};

}  // namespace idsim
