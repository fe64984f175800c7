#pragma once

#include <optional>
#include <string>

namespace pontalis::status {

// Where the status endpoint listens, from STATUS_ADDRESS and STATUS_TOKEN.
struct EndpointPlan {
  bool enabled = false;
  std::string host;
  int port = 0;
  std::string token;  // empty: requests need no token
  std::string why;    // when not enabled: the reason, for the log
};

// "host:port" (IPv6 hosts in brackets: "[::1]:8787") or "off". Any address
// outside loopback (127.0.0.0/8, ::1, "localhost") needs a token.
EndpointPlan PlanEndpoint(const std::string& address, const std::string& token);

bool IsLoopbackHost(const std::string& host);

// Whether an Authorization header value carries the token ("Bearer <token>");
// always true when the token is empty. Compares in constant time.
bool BearerMatches(const std::string& token, const std::string& authorization);

}  // namespace pontalis::status
