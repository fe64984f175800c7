#include "status/StatusClient.h"

#include "drivers/HttpClient.h"
#include "status/StatusAddress.h"

namespace pontalis::status {
namespace {

constexpr int kShortTimeoutMs = 10000;

}  // namespace

StatusClient::StatusClient(const Settings& settings) {
  const EndpointPlan plan = PlanEndpoint(settings.status_address, settings.status_token);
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
}

std::optional<StatusClient::Answer> StatusClient::Get(const std::string& path,
                                                      std::string& error) const {
  return Send("GET", path, std::nullopt, kShortTimeoutMs, error);
}

std::optional<StatusClient::Answer> StatusClient::Post(const std::string& path,
                                                       const std::string& json_body, int timeout_ms,
                                                       std::string& error) const {
  return Send("POST", path, json_body, timeout_ms, error);
}

std::optional<StatusClient::Answer> StatusClient::Send(const std::string& method,
                                                       const std::string& path,
                                                       std::optional<std::string> body,
                                                       int timeout_ms, std::string& error) const {
  if (!Available()) {
    error = why_;
    return std::nullopt;
  }
  HttpRequest request;
  request.method = method;
  request.url = base_url_ + path;
  request.timeout_ms = timeout_ms;
  if (!token_.empty()) request.headers.emplace_back("Authorization", "Bearer " + token_);
  if (body) request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  try {
    const HttpResponse response = MakeHttpClient()->Execute(request);
    return Answer{response.status, response.body};
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

}  // namespace pontalis::status
