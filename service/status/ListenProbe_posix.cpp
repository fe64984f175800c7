/*
 * Resolves host and port, tries to bind a TCP socket to each resulting address, and closes each
 * socket at once. Returns a Portuguese reason for the first failure, or an empty string when every
 * address could be bound.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "status/StatusServer.h"

namespace pontalis::status {

std::string WhyCannotListen(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV treats the port as a number, with no service lookup.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int looked_up = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (looked_up != 0) return "endereço " + host + " inválido: " + ::gai_strerror(looked_up);
  std::string why;
  // The loop stops at the first failure because why is then non-empty.
  for (addrinfo* a = found; a != nullptr && why.empty(); a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0) {
      const int code = errno;
      // Three common errno values get specific messages. Any other error uses strerror.
      why = code == EADDRINUSE
                ? "endereço em uso: " + host + ":" + service + " já está ocupado por outro programa"
            : code == EACCES        ? "sem permissão para usar " + host + ":" + service
            : code == EADDRNOTAVAIL ? "o endereço " + host + " não pertence a este computador"
                                    : std::string(std::strerror(code));
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  // Empty means every resolved address could be bound.
  return why;
}

}  // namespace pontalis::status
