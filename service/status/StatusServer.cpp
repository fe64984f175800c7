/*
 * Starts the status server with default limits except for the one streamed route, by delegating to
 * the overload that takes StatusServerLimits.
 */
#include "status/StatusServer.h"

namespace pontalis::status {

std::unique_ptr<StatusServer> StartStatusServer(const std::string& host, int port,
                                                StatusHandler handler, std::string& error,
                                                const StreamedRoute& streamed) {
  StatusServerLimits limits;
  limits.streamed = streamed;
  return StartStatusServer(host, port, std::move(handler), error, limits);
}

}  // namespace pontalis::status
