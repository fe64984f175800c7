#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include "alerts/AlertChannel.h"
#include "alerts/AlertSender.h"
#include "base/LogSink.h"
#include "settings/Settings.h"

namespace pontalis::status {

// The alert channels the settings name: e-mail when ALERT_SMTP_URL is set,
// the webhook when ALERT_WEBHOOK_URL is set.
std::vector<std::unique_ptr<alerts::AlertChannel>> AlertChannels(const Settings& settings);

// The service's sender over those channels; none when there is no channel.
std::unique_ptr<alerts::AlertSender> MakeAlertSender(const Settings& settings, LogSink& log);

// --test-alert: one test message on every channel, at once and without
// retries, each result printed to `out` (and logged). 0 when every channel
// delivered, 1 when one failed, 2 when no channel is set.
int RunTestAlert(const Settings& settings, LogSink& log, std::ostream& out);

}  // namespace pontalis::status
