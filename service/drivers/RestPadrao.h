#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "drivers/HttpClient.h"
#include "drivers/Json.h"

namespace pontalis {

// The service's module for JSON calls over HTTP(S). One instance lives for
// the whole process; every call hands back a JSON array, whatever the server
// answered or whatever went wrong (see ExecutaComandoRest).
class TRestPadrao {
 public:
  // The user agent every request carries.
  static constexpr const char* kUserAgent = "Pontalis - 1000";

  explicit TRestPadrao(std::unique_ptr<HttpClient> http = MakeHttpClient());

  // Sends one request to URL + "/" + funcao and normalises the answer into
  // an array:
  //   {"id":7}               -> [{"id":7}]
  //   [..]                   -> the same array
  //   {"result":["ok"]}      -> [{"result":"ok"}]   (quotes removed)
  //   {"result":[["x","y"]]} -> ["x","y"]
  //   {} / [] / empty body   -> []
  //   plain text             -> [{"result":"<text>"}]
  //   transport failure      -> [{"result":"error: (<funcao>) REST request failed: ...|"}]
  // A server key that Trust refuses is no transport failure: ServerKeyRefused
  // is raised at once, without a retry.
  // A transport failure is retried pRetry times (negative: Retry), a
  // second apart. waiting (ms) bounds the wait for a busy module and, halved,
  // the wait for an answer text. A header object selects the second request
  // form: its members become headers and no basic authentication is sent.
  // Throws std::invalid_argument for a header holding a line break.
  Json ExecutaComandoRest(std::string URL, std::string funcao, const std::optional<Json>& params,
                          const std::string& username, const std::string& password, int waiting,
                          const std::optional<Json>& joHeader, int pTimeout, int pRetry,
                          const std::string& pMethod);

  // Text with every double-quote character removed.
  static std::string RemoveAspas(const std::string& text);

  // The transport, shared with callers that need a plain request of their own.
  HttpClient& Http() { return *http_; }

  std::string STRRESP;            // text of the last answer or error
  Json JSONRESP = Json::array();  // the last answer as an array, when it was JSON
  std::string REST_FUNCTION;      // resource of the request under way
  std::atomic<bool> USING_REST{false};
  int Timeout = 30000;  // ms, when the caller gives none
  int Retry = 1;        // retries when the caller gives none
  int RetryPauseMs = 1000;
  // Time for the TCP and TLS handshakes of every request (ms), within
  // Timeout: a clock that is off or hung fails here, not after Timeout.
  int ConnectTimeout = 5000;
  // The last answer as it came, before normalisation: its HTTP status (0
  // when no answer arrived) and its body. The clock drivers judge success
  // by them.
  int LastStatus = 0;
  std::string LastBody;
  // The last answer came through a redirect (a POST may have become a GET
  // on the way), so it is not the clock's answer to the request sent.
  bool LastRedirected = false;
  // How the server's certificate is judged in the next requests.
  ServerTrust Trust;

 private:
  void RESTRequest1AfterExecute(const HttpResponse& response);
  HttpRequest BuildRequest(const std::string& url, const std::optional<Json>& params,
                           const std::string& username, const std::string& password,
                           const std::optional<Json>& joHeader, int pTimeout,
                           const std::string& pMethod) const;
  Json BuildResult() const;

  std::unique_ptr<HttpClient> http_;
};

}  // namespace pontalis
