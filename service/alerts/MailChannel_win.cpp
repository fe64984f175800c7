#include "alerts/AlertChannel.h"

namespace pontalis::alerts {
namespace {

// This build has no SMTP client: every delivery says so, and the webhook
// is the channel to use on this platform.
class UnavailableMailChannel : public AlertChannel {
 public:
  std::string Name() const override { return "e-mail"; }
  std::string Deliver(const Alert&) override { return "e-mail não disponível nesta plataforma"; }
};

}  // namespace

std::unique_ptr<AlertChannel> MakeMailChannel(MailSettings) {
  return std::make_unique<UnavailableMailChannel>();
}

}  // namespace pontalis::alerts
