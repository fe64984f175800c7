#pragma once

#include <memory>
#include <string>
#include <vector>

#include "alerts/Alert.h"

namespace pontalis::alerts {

// One way of telling operators: e-mail or a webhook. Deliver runs on the
// alert thread only and may take as long as its own time-outs allow.
class AlertChannel {
 public:
  virtual ~AlertChannel() = default;
  // For the log and --test-alert: "e-mail" or "webhook".
  virtual std::string Name() const = 0;
  // Empty when the alert was handed over; otherwise why not, for the log.
  virtual std::string Deliver(const Alert& alert) = 0;
};

struct MailSettings {
  std::string url;   // smtp://host[:port] (STARTTLS where offered) or smtps://
  std::string user;  // none: no login
  std::string password;
  std::string from;
  std::vector<std::string> to;
  std::string instance;  // named in the subject and the body
  int timeout_s = 10;    // the whole exchange
};

// E-mail over SMTP. POSIX side: libcurl. Windows side: none yet; every
// delivery says so.
std::unique_ptr<AlertChannel> MakeMailChannel(MailSettings settings);

// A JSON POST (AlertJson) to `url`; any 2xx answer is a delivery. The
// server's certificate is verified. POSIX side: libcurl. Windows side: WinHTTP.
std::unique_ptr<AlertChannel> MakeWebhookChannel(std::string url, std::string instance,
                                                 int timeout_s = 10);

// ALERT_MAIL_TO's list: addresses split at commas and semicolons, trimmed.
std::vector<std::string> SplitAddresses(const std::string& list);

}  // namespace pontalis::alerts
