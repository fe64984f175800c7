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

// Whether a request may come from a page of another site. A browser names the
// host it looked up in Host, and the page that made it post in Origin. Without
// a token, Host must name a loopback host: a site whose own name resolves to
// loopback reaches no data. A request that changes something (`changes`) and
// carries an Origin must come from a page of this endpoint: another site's
// form or no-cors fetch, which the browser sends without asking, is refused.
// Tools that send neither header pass.
bool FromThisSite(const std::string& token, const std::string& host, const std::string& origin,
                  bool changes);

// Whether an Authorization header value carries the token ("Bearer <token>");
// always true when the token is empty. Compares in constant time.
bool BearerMatches(const std::string& token, const std::string& authorization);

}  // namespace pontalis::status
