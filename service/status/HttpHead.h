#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pontalis::status {

// The head of one HTTP/1.x request: the request line and the header lines,
// up to the empty line. Lines end in CR LF (a bare LF is taken too).
struct HttpHead {
  std::string method;                                        // as sent: a token of letters
  std::string target;                                        // as sent
  std::string path;                                          // the target up to "?"
  std::string version;                                       // "HTTP/1.0" or "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // values trimmed
  std::size_t size = 0;  // bytes of the head, the empty line included

  // The first header of that name (any case); nullopt when absent.
  std::optional<std::string> Header(std::string_view name) const;
};

struct HttpHeadLimits {
  std::size_t request_line = 8 * 1024;  // without its line end
  std::size_t head = 64 * 1024;         // everything up to and with the empty line
};

// Where reading a head stands after the bytes received so far. An error
// carries the status to answer with.
struct HeadResult {
  enum Kind { kIncomplete, kComplete, kError } kind = kIncomplete;
  int status = 0;  // 400, 414 or 431 with kError
};

// Reads the head from the start of `received`. kIncomplete means more bytes
// are needed, and is only given while the bounds still allow a head: a
// request line over its bound is 414 and a head over its bound 431, as soon
// as the bytes received show it, so no more than `limits.head` bytes need
// ever be kept. A malformed request line or header line is 400.
HeadResult ParseHttpHead(std::string_view received, const HttpHeadLimits& limits, HttpHead* head);

// The declared body length: 0 without a Content-Length header; nullopt when
// the header is not a plain decimal number, appears twice with different
// values, or when Transfer-Encoding is present (not taken here).
std::optional<unsigned long long> DeclaredBodyLength(const HttpHead& head);

// The reason phrase of the statuses this server sends.
const char* ReasonPhrase(int status);

}  // namespace pontalis::status
