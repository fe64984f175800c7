#pragma once

#include <optional>
#include <string>

#include "settings/Settings.h"

namespace pontalis::status {

// The running service's endpoint, as the operator commands reach it: the
// address of STATUS_ADDRESS (a wildcard address is reached on loopback) and
// the token of STATUS_TOKEN.
class StatusClient {
 public:
  struct Answer {
    int status = 0;
    std::string body;
  };

  explicit StatusClient(const Settings& settings);

  // Whether the settings give an endpoint at all; `Why` says why not.
  bool Available() const { return !base_url_.empty(); }
  const std::string& Why() const { return why_; }

  // None when no answer came (nothing listens, or a transport failure;
  // `error` says which).
  std::optional<Answer> Get(const std::string& path, std::string& error) const;
  std::optional<Answer> Post(const std::string& path, const std::string& json_body, int timeout_ms,
                             std::string& error) const;

 private:
  std::optional<Answer> Send(const std::string& method, const std::string& path,
                             std::optional<std::string> body, int timeout_ms,
                             std::string& error) const;

  std::string base_url_;
  std::string token_;
  std::string why_;
};

}  // namespace pontalis::status
