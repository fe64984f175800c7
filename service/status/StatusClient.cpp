/*
 * Lets the operator commands reach the running service's status endpoint. The constructor turns
 * the settings and the credential into a base URL and token. Each request then passes through
 * Send, which checks availability, confirms once per client through /healthz that the install
 * answering is this one, and only then sends the bearer token. Failures are recorded in the
 * mutable `failure_` field, since the request methods are const.
 */
#include "status/StatusClient.h"

#include "drivers/HttpClient.h"
#include "status/StatusAddress.h"

namespace pontalis::status {
namespace {

constexpr int kShortTimeoutMs = 10000;

}  // namespace

std::string ForeignInstallText(const std::string& base_url, const std::string& other_id) {
  return "o endereço " + base_url + " pertence a outra instalação do Pontalis (" +
         (other_id.empty() ? std::string("sem identificação") : "instalação " + other_id) +
         "), não a esta: nada foi enviado; confira STATUS_ADDRESS no Pontalis.ini";
}

StatusClient::StatusClient(const Settings& settings, const OperatorCredential& credential) {
  // When STATUS_TOKEN is empty the install's own token is used. This also lets PlanEndpoint accept
  // an address outside loopback.
  const std::string token =
      settings.status_token.empty() ? credential.token : settings.status_token;
  const EndpointPlan plan = PlanEndpoint(settings.status_address, token);
  if (!plan.enabled) {
    why_ = plan.why;
    return;
  }
  std::string host = plan.host;
  if (host == "0.0.0.0") host = "127.0.0.1";
  if (host == "::") host = "::1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  base_url_ = "http://" + host + ":" + std::to_string(plan.port);
  token_ = plan.token;
  install_id_ = credential.install_id;
}

std::optional<StatusClient::Answer> StatusClient::Get(const std::string& path,
                                                      std::string& error) const {
  return Send("GET", path, std::nullopt, "", kShortTimeoutMs, error);
}

std::optional<StatusClient::Answer> StatusClient::Post(const std::string& path,
                                                       const std::string& json_body, int timeout_ms,
                                                       std::string& error) const {
  return Send("POST", path, json_body, "application/json", timeout_ms, error);
}

std::optional<StatusClient::Answer> StatusClient::PostBytes(const std::string& path,
                                                            std::string bytes, int timeout_ms,
                                                            std::string& error) const {
  return Send("POST", path, std::move(bytes), "application/octet-stream", timeout_ms, error);
}

bool StatusClient::SameInstall(std::string& error) const {
  // Only success is cached; after a failed check the next request asks /healthz again.
  if (checked_) return true;
  HttpRequest request;
  request.method = "GET";
  request.url = base_url_ + "/healthz";
  request.timeout_ms = kShortTimeoutMs;
  HttpResponse response;
  try {
    // The health request carries no Authorization header, so the token is never sent before the
    // install id has matched.
    response = MakeHttpClient()->Execute(request);
  } catch (const std::exception& e) {
    failure_ = Failure::kNoAnswer;
    error = e.what();
    return false;
  }
  // "ok <id>": anything else is no install of ours.
  std::string id;
  // The body must be "ok " followed by the id; trailing CR and LF are stripped. An empty id never
  // matches, even if `install_id_` is empty.
  if (response.status == 200 && response.body.rfind("ok ", 0) == 0) {
    id = response.body.substr(3);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  }
  if (id.empty() || id != install_id_) {
    failure_ = Failure::kForeign;
    // An id longer than 64 characters is not echoed into the message; the text then reads as an
    // install without identification.
    error = ForeignInstallText(base_url_, id.size() <= 64 ? id : std::string());
    return false;
  }
  checked_ = true;
  return true;
}

std::optional<StatusClient::Answer> StatusClient::Send(const std::string& method,
                                                       const std::string& path,
                                                       std::optional<std::string> body,
                                                       const std::string& content_type,
                                                       int timeout_ms, std::string& error) const {
  // Reset on every call, so LastFailure describes only the latest request.
  failure_ = Failure::kNone;
  if (!Available()) {
    failure_ = Failure::kUnavailable;
    error = why_;
    return std::nullopt;
  }
  // The order matters: availability first, then the install check, and only then a request that
  // carries the token.
  if (!SameInstall(error)) return std::nullopt;
  HttpRequest request;
  request.method = method;
  request.url = base_url_ + path;
  request.timeout_ms = timeout_ms;
  request.headers.emplace_back("Authorization", "Bearer " + token_);
  if (body) request.headers.emplace_back("Content-Type", content_type);
  request.body = std::move(body);
  try {
    const HttpResponse response = MakeHttpClient()->Execute(request);
    // Any HTTP status, including 401 or 500, comes back as an Answer; only an exception from the
    // client becomes kNoAnswer.
    return Answer{response.status, response.body};
  } catch (const std::exception& e) {
    failure_ = Failure::kNoAnswer;
    error = e.what();
    return std::nullopt;
  }
}

}  // namespace pontalis::status
