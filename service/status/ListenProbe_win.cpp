/*
 * Windows form of WhyCannotListen: the same bind probe over each resolved address, with Winsock
 * started before it and cleaned up after.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/WinText.h"
#include "status/StatusServer.h"

namespace pontalis::status {

std::string WhyCannotListen(const std::string& host, int port) {
  WSADATA data{};
  // Returns empty, the same answer as a successful probe, when Winsock cannot start.
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  std::string why;
  // A lookup failure sets why, which also keeps the loop below from running.
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
    why = "endereço " + host + " inválido";
  }
  for (addrinfo* a = found; a != nullptr && why.empty(); a = a->ai_next) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    // An address whose socket cannot be made is passed over without a reason.
    if (s == INVALID_SOCKET) continue;
    BOOL exclusive = TRUE;
    // SO_EXCLUSIVEADDRUSE makes bind fail whenever another socket already holds the address.
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    if (bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      const int code = WSAGetLastError();
      // In-use and access errors get specific messages. Other codes use SystemErrorText.
      why = code == WSAEADDRINUSE
                ? "endereço em uso: " + host + ":" + service + " já está ocupado por outro programa"
            : code == WSAEACCES ? "sem permissão para usar " + host + ":" + service
                                : SystemErrorText(static_cast<unsigned long>(code));
    }
    closesocket(s);
  }
  // found stays null when the lookup failed.
  if (found != nullptr) freeaddrinfo(found);
  // Pairs the successful WSAStartup above.
  WSACleanup();
  return why;
}

}  // namespace pontalis::status
