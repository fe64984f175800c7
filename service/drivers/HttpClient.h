#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pontalis {

// How an HTTPS server's certificate is judged. Empty: any certificate.
struct ServerTrust {
  // Handed the SHA-256 of the server certificate's SubjectPublicKeyInfo (64
  // lower-case hex digits) during the handshake, before any byte of the
  // request goes out; false ends the exchange with ServerKeyRefused.
  std::function<bool(const std::string& spki_sha256)> check_key;
  // A PEM file of authorities: the server's chain must lead to one of them.
  // The host name is not checked (clocks are reached by address).
  std::string ca_file;

  bool Empty() const { return !check_key && ca_file.empty(); }
};

// One HTTP(S) exchange as the service's REST calls and the clock drivers make
// it. The caller builds every header itself (Authorization, User-Agent,
// Accept, Content-Type); the client adds only what the transport needs.
struct HttpRequest {
  std::string method = "POST";  // "GET", "POST", "PUT" or "DELETE"
  std::string url;              // full URL, sent as given (no escaping)
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // none: no body at all
  int timeout_ms = 0;               // whole exchange; 0 or less: no time-out
  // TCP and TLS handshakes, apart from timeout_ms; 0 or less: only
  // timeout_ms bounds them.
  int connect_timeout_ms = 0;
  // Fails the exchange when no byte arrives for this long (rounded up to
  // whole seconds); 0 or less: no such limit.
  int idle_timeout_ms = 0;
  // When set, the answer body is handed here piece by piece as it arrives,
  // with no size limit, instead of being kept in HttpResponse::body.
  // Returning false ends the exchange as a failure.
  std::function<bool(const char* data, size_t size)> body_sink;
  // HTTPS only; empty: the certificate is not checked at all.
  ServerTrust trust;
};

struct HttpResponse {
  int status = 0;
  std::string body;  // empty when the request had a body_sink
  // The answer came from where a redirect pointed, not from the URL asked.
  bool redirected = false;
};

// A transport failure: no route, refused connection, time-out, TLS failure.
// The message always starts with kHttpFailurePrefix, which is what the REST
// helper looks for to decide on a retry.
inline constexpr const char* kHttpFailurePrefix = "REST request failed: ";

class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& cause) : std::runtime_error(kHttpFailurePrefix + cause) {}
};

// The server's key was refused by ServerTrust::check_key: nothing of the
// request was sent.
class ServerKeyRefused : public HttpError {
 public:
  explicit ServerKeyRefused(const std::string& spki_sha256)
      : HttpError("server key refused: " + spki_sha256), key_(spki_sha256) {}
  const std::string& Key() const { return key_; }

 private:
  std::string key_;
};

// Platform seam for HTTP(S). Every status code is an answer, not an error;
// redirects are followed. The clocks present self-signed certificates: the
// certificate is judged only as the request's ServerTrust says, and the host
// name is never verified.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Throws HttpError when no complete answer arrived.
  virtual HttpResponse Execute(const HttpRequest& request) = 0;
};

// The platform's client: libcurl with OpenSSL on POSIX, WinHTTP on Windows.
std::unique_ptr<HttpClient> MakeHttpClient();

}  // namespace pontalis
