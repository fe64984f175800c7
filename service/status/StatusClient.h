#pragma once

#include <optional>
#include <string>

#include "settings/Settings.h"
#include "status/OperatorToken.h"

namespace pontalis::status {

// The running service's endpoint, as the operator commands reach it: the
// address of STATUS_ADDRESS (a wildcard address is reached on loopback),
// the token of STATUS_TOKEN or else of the install's Pontalis.token. Before
// the first request it asks /healthz which install answers there, and sends
// nothing more (the token included) to another install.
class StatusClient {
 public:
  struct Answer {
    int status = 0;
    std::string body;
  };
  enum class Failure { kNone, kUnavailable, kNoAnswer, kForeign };

  StatusClient(const Settings& settings, const OperatorCredential& credential);

  // Whether the settings give an endpoint at all; `Why` says why not.
  bool Available() const { return !base_url_.empty(); }
  const std::string& Why() const { return why_; }
  // "http://host:port", as the commands print addresses.
  const std::string& BaseUrl() const { return base_url_; }

  // None when no answer came (nothing listens, a transport failure, or
  // another install answers; `error` says which, LastFailure tells).
  std::optional<Answer> Get(const std::string& path, std::string& error) const;
  std::optional<Answer> Post(const std::string& path, const std::string& json_body, int timeout_ms,
                             std::string& error) const;
  // A body of raw bytes (an AFD file).
  std::optional<Answer> PostBytes(const std::string& path, std::string bytes, int timeout_ms,
                                  std::string& error) const;
  Failure LastFailure() const { return failure_; }

 private:
  std::optional<Answer> Send(const std::string& method, const std::string& path,
                             std::optional<std::string> body, const std::string& content_type,
                             int timeout_ms, std::string& error) const;
  // Whether the install that answers is this one; once per client.
  bool SameInstall(std::string& error) const;

  std::string base_url_;
  std::string token_;
  std::string install_id_;
  std::string why_;
  mutable Failure failure_ = Failure::kNone;
  mutable bool checked_ = false;
};

// The operator's line for an address where another install answers.
std::string ForeignInstallText(const std::string& base_url, const std::string& other_id);

}  // namespace pontalis::status
