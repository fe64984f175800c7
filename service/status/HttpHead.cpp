/*
 * Parses an HTTP/1.x request head incrementally. ParseHttpHead is called again with all bytes
 * received so far. It finds lines with NextLine, checks the request line and then each header
 * line, and reports incomplete, complete with the head's size, or an error status. Limits are
 * checked on each call, so the caller can stop buffering as soon as a bound is passed. Header and
 * DeclaredBodyLength read the parsed header list without regard to case, and ReasonPhrase maps
 * statuses to their text.
 */
#include "status/HttpHead.h"

namespace pontalis::status {
namespace {

// A declared length above 2^62 is refused.
constexpr unsigned long long kMaxDeclaredLength = 1ULL << 62;

// ASCII-only lowering, independent of locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Header names compare equal when they differ only in ASCII case.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// RFC 9110 token characters.
bool TokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One line of `text` from `start`: its end (without CR LF) and where the
// next line starts; nullopt when no line end has arrived yet.
struct Line {
  std::size_t end;
  std::size_t next;
};
std::optional<Line> NextLine(std::string_view text, std::size_t start) {
  const std::size_t lf = text.find('\n', start);
  if (lf == std::string_view::npos) return std::nullopt;
  // CR is dropped only when it directly precedes the LF within this line. "GET / HTTP/1.1\r\n"
  // from 0 gives end 14 and next 16.
  const std::size_t end = lf > start && text[lf - 1] == '\r' ? lf - 1 : lf;
  return Line{end, lf + 1};
}

bool ParseRequestLine(std::string_view line, HttpHead* head) {
  const std::size_t sp1 = line.find(' ');
  // Shape is "method SP target SP version", and an empty method or target is refused. The version
  // is the rest of the line, so a third space makes it fail the comparison below.
  if (sp1 == std::string_view::npos || sp1 == 0) return false;
  const std::size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || sp2 == sp1 + 1) return false;
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  for (const char c : method) {
    if (!TokenChar(c)) return false;
  }
  for (const char c : target) {
    // Spaces, control bytes and DEL are refused. Bytes from 0x80 up pass because the comparison is
    // unsigned.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  head->method = std::string(method);
  head->target = std::string(target);
  // Cut at the first "?", or the whole target when there is none.
  head->path = std::string(target.substr(0, target.find('?')));
  head->version = std::string(version);
  return true;
}

bool ParseHeaderLine(std::string_view line, HttpHead* head) {
  const std::size_t colon = line.find(':');
  // An empty name is refused.
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view name = line.substr(0, colon);
  for (const char c : name) {
    if (!TokenChar(c)) return false;  // also refuses folded lines, which start with a blank
  }
  // Outer spaces and tabs are trimmed. Inner tabs pass the check below.
  const std::string_view value = Trimmed(line.substr(colon + 1));
  for (const char c : value) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  // Headers are kept in arrival order, duplicates included.
  head->headers.emplace_back(std::string(name), std::string(value));
  return true;
}

}  // namespace

std::optional<std::string> HttpHead::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (SameName(n, name)) return v;
  }
  return std::nullopt;
}

HeadResult ParseHttpHead(std::string_view received, const HttpHeadLimits& limits, HttpHead* head) {
  *head = HttpHead{};
  const auto error = [](int status) { return HeadResult{HeadResult::kError, status}; };
  const std::optional<Line> first = NextLine(received, 0);
  if (!first) {
    // No line end yet. One byte past the bound is allowed for a CR that may precede the LF. With a
    // bound of 8192, 8193 bytes without LF are still incomplete, and 8194 give 414.
    if (received.size() > limits.request_line + 1) return error(414);
    return received.size() > limits.head ? error(431) : HeadResult{};
  }
  // end excludes CR LF, so the bound applies to the line's text alone.
  if (first->end > limits.request_line) return error(414);
  if (!ParseRequestLine(received.substr(0, first->end), head)) return error(400);
  std::size_t start = first->next;
  for (;;) {
    const std::optional<Line> line = NextLine(received, start);
    if (!line) {
      if (received.size() > limits.head) return error(431);
      *head = HttpHead{};
      return HeadResult{};
    }
    // next is the byte count up to and including this line's end.
    if (line->next > limits.head) return error(431);
    // The empty line ends the head. "GET / HTTP/1.1\r\n\r\n" gives a size of 18.
    if (line->end == start) {
      head->size = line->next;
      return HeadResult{HeadResult::kComplete, 0};
    }
    if (!ParseHeaderLine(received.substr(start, line->end - start), head)) return error(400);
    start = line->next;
  }
}

std::optional<unsigned long long> DeclaredBodyLength(const HttpHead& head) {
  // Any Transfer-Encoding header, whatever its value, makes the length unknown.
  if (head.Header("Transfer-Encoding")) return std::nullopt;
  std::optional<unsigned long long> length;
  for (const auto& [name, value] : head.headers) {
    if (!SameName(name, "Content-Length")) continue;
    // At most 19 digits, so the value cannot overflow unsigned long long before the 2^62 check.
    if (value.empty() || value.size() > 19) return std::nullopt;
    unsigned long long n = 0;
    for (const char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    // A repeat with the same value is accepted.
    if (n > kMaxDeclaredLength || (length && *length != n)) return std::nullopt;
    length = n;
  }
  // Without Content-Length, the body length is 0.
  return length.value_or(0);
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      // Unlisted statuses fall back to a phrase of their class.
      return status < 300 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
  }
}

}  // namespace pontalis::status
