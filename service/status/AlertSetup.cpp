/*
 * Builds the alert channels from the settings and uses them in two ways: MakeAlertSender wraps
 * them in one AlertSender for the service, and RunTestAlert delivers a single test alert through
 * each channel directly. Both go through AlertChannels, so they see the same channel list.
 */
#include "status/AlertSetup.h"

#include <chrono>
#include <ostream>

namespace pontalis::status {

// E-mail comes first, then the webhook. Either one is skipped when its URL setting is empty, so
// the list holds zero, one or two channels.
std::vector<std::unique_ptr<alerts::AlertChannel>> AlertChannels(const Settings& settings) {
  std::vector<std::unique_ptr<alerts::AlertChannel>> channels;
  if (!settings.alert_smtp_url.empty()) {
    alerts::MailSettings mail;
    mail.url = settings.alert_smtp_url;
    mail.user = settings.alert_smtp_user;
    mail.password = settings.alert_smtp_password;
    mail.from = settings.alert_mail_from;
    mail.to = alerts::SplitAddresses(settings.alert_mail_to);
    mail.instance = settings.instance_name;
    channels.push_back(alerts::MakeMailChannel(std::move(mail)));
  }
  if (!settings.alert_webhook_url.empty()) {
    channels.push_back(
        alerts::MakeWebhookChannel(settings.alert_webhook_url, settings.instance_name));
  }
  return channels;
}

std::unique_ptr<alerts::AlertSender> MakeAlertSender(const Settings& settings, LogSink& log) {
  auto channels = AlertChannels(settings);
  // With no channel, the caller gets null rather than a sender with nothing to send through.
  if (channels.empty()) return nullptr;
  return std::make_unique<alerts::AlertSender>(log, std::move(channels));
}

int RunTestAlert(const Settings& settings, LogSink& log, std::ostream& out) {
  auto channels = AlertChannels(settings);
  if (channels.empty()) {
    out << "nenhum canal de alerta configurado (ALERT_SMTP_URL, ALERT_WEBHOOK_URL)\n";
    return 2;
  }
  alerts::Alert alert;
  alert.kind = "test";
  alert.time = std::chrono::system_clock::now();
  alert.text = "Mensagem de teste dos alertas do Pontalis";
  // A channel can fail by returning a non-empty error text or by throwing. Both count in `failed`,
  // and the loop still goes on to the next channel.
  int failed = 0;
  for (const auto& channel : channels) {
    std::string error;
    try {
      error = channel->Deliver(alert);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error.empty()) {
      out << channel->Name() << ": enviado\n";
      log.GeraLog("Info", "Alerta de teste enviado por " + channel->Name());
    } else {
      ++failed;
      out << channel->Name() << ": falhou: " << error << "\n";
      log.GeraLog("Erro", "Alerta de teste por " + channel->Name() + " falhou: " + error);
    }
  }
  // With two channels and one failure, the result is already 1.
  return failed == 0 ? 0 : 1;
}

}  // namespace pontalis::status
