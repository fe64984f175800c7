/*
 * Turns STATUS_ADDRESS and the token into an endpoint plan, and holds the per-request checks the
 * endpoint applies. Loopback recognition is purely textual: "localhost", "::1" and dotted
 * 127.x.x.x count as loopback, with no name lookup. The Host/Origin test and the bearer test both
 * build on it, and the bearer comparison avoids early exits so its time depends only on lengths.
 */
#include "status/StatusAddress.h"

#include <cctype>

namespace pontalis::status {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Empty text is not counted as digits, so an empty port or an empty dotted part fails.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// The host of a "host[:port]" authority; IPv6 hosts come in brackets.
std::string HostName(const std::string& authority) {
  // Example: "[::1]:8787" gives "::1" and "localhost:8787" gives "localhost". A missing ']' gives
  // an empty host, which no loopback test accepts.
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
  const std::string h = Lower(host);
  if (h == "localhost" || h == "::1") return true;
  // 127.0.0.0/8 in dotted form: four numbers 0-255, the first 127.
  int parts = 0;
  size_t at = 0;
  while (at <= h.size()) {
    const size_t dot = h.find('.', at);
    const std::string part = h.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    // Short-circuiting limits stoi to at most three digits, so it cannot overflow.
    if (!AllDigits(part) || part.size() > 3 || std::stoi(part) > 255) return false;
    if (parts == 0 && std::stoi(part) != 127) return false;
    ++parts;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return parts == 4;
}

EndpointPlan PlanEndpoint(const std::string& address, const std::string& token) {
  EndpointPlan plan;
  if (Lower(address) == "off") {
    plan.why = "STATUS_ADDRESS=off";
    return plan;
  }
  std::string host, port;
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') {
      plan.why = "STATUS_ADDRESS \"" + address + "\" is not host:port";
      return plan;
    }
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    const size_t colon = address.rfind(':');
    // The host must contain exactly one colon, so an IPv6 host without brackets, such as
    // "::1:8787", is refused.
    if (colon == std::string::npos || address.find(':') != colon) {
      plan.why = "STATUS_ADDRESS \"" + address + "\" is not host:port";
      return plan;
    }
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  // The length test runs before stoi, so "99999999999" is refused without overflowing. Example:
  // "[::1]:8787" yields host "::1" and port 8787.
  if (host.empty() || !AllDigits(port) || port.size() > 5 || std::stoi(port) > 65535) {
    plan.why = "STATUS_ADDRESS \"" + address + "\" is not host:port";
    return plan;
  }
  if (token.empty() && !IsLoopbackHost(host)) {
    plan.why =
        "STATUS_ADDRESS " + address + " is not a loopback address and STATUS_TOKEN is not set";
    return plan;
  }
  plan.enabled = true;
  plan.host = host;
  plan.port = std::stoi(port);
  plan.token = token;
  return plan;
}

bool FromThisSite(const std::string& token, const std::string& host, const std::string& origin,
                  bool changes) {
  // Host is checked only when there is no token. An empty Host passes, so tools that omit the
  // header still get through.
  if (token.empty() && !host.empty() && !IsLoopbackHost(HostName(host))) return false;
  if (!changes || origin.empty()) return true;
  return EqualNoCase(origin, "http://" + host) || EqualNoCase(origin, "https://" + host);
}

bool BearerMatches(const std::string& token, const std::string& authorization) {
  if (token.empty()) return true;
  static const std::string kScheme = "Bearer ";
  // The length check runs first, so the loops below take a time that depends only on the lengths.
  // For a 43-character token the header must be exactly 50 characters long.
  if (authorization.size() != kScheme.size() + token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    diff |= static_cast<unsigned char>(authorization[i] ^ kScheme[i]);
  }
  for (size_t i = 0; i < token.size(); ++i) {
    diff |= static_cast<unsigned char>(authorization[kScheme.size() + i] ^ token[i]);
  }
  return diff == 0;
}

}  // namespace pontalis::status
