// The alert channels against local sinks, the sender's retries, and which
// events become alerts (once per change).
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "PythonSink.h"
#include "alerts/AlertSender.h"
#include "status/AlertEvents.h"

namespace pontalis::status {
namespace {

// Builds one clock's collection result. collected defaults to false, so a clock made here counts
// as not collected unless the caller says otherwise.
ClockOutcome Clock(const std::string& serial, const std::string& address, bool collected = false) {
  ClockOutcome o;
  o.modelo = "VX7100";
  o.numero_serie = serial;
  o.endereco_ip = address;
  o.collected = collected;
  return o;
}

using namespace std::chrono_literals;

// Records each line as tipo|msg under a mutex. The sender delivers in the background (Send returns
// at once), while the test counts lines from its own thread.
class LockedLog : public LogSink {
 public:
  void GeraLog(const std::string& tipo, const std::string& msg) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(tipo + "|" + msg);
  }
  size_t CountStartingWith(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    // rfind(prefix, 0) only tries position 0, so this is a starts-with test.
    for (const auto& l : lines_) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The quote inside the name checks escaping in both the JSON body and the mail text.
alerts::Alert Sample() {
  alerts::Alert alert;
  alert.kind = "clock_offline";
  alert.serial = "00071000000000042";
  alert.name = "Portaria \"Norte\"";
  alert.place = "Bloco A";
  alert.address = "10.0.0.42";
  alert.time = TimePoint(std::chrono::seconds(1'800'000'000));  // 2027-01-15T08:00:00Z
  alert.text = "Relógio 00071000000000042 (10.0.0.42) sem comunicação desde 04:55";
  return alert;
}

TEST(AlertChannels, WebhookPostsTheAlertAsJson) {
  TempDir dir;
  status_test::PythonSink hook(dir.path() / "http", status_test::kHttpSink);
  ASSERT_TRUE(hook.ready());
  auto channel =
      alerts::MakeWebhookChannel("http://127.0.0.1:" + std::to_string(hook.port()) + "/a", "loja");
  // Deliver returns an empty string on success and the failure text otherwise.
  EXPECT_EQ(channel->Deliver(Sample()), "");
  ASSERT_EQ(hook.Messages().size(), 1u);
  const std::string m = hook.Messages()[0];
  // The sink writes the Content-Type on the first line of each message, so the JSON starts after
  // the first newline.
  const auto j = nlohmann::json::parse(m.substr(m.find('\n') + 1));
  EXPECT_EQ(j, nlohmann::json::parse(R"({"kind":"clock_offline","serial":"00071000000000042",
      "name":"Portaria \"Norte\"","place":"Bloco A","address":"10.0.0.42",
      "time":"2027-01-15T08:00:00Z",
      "text":"Relógio 00071000000000042 (10.0.0.42) sem comunicação desde 04:55",
      "instance":"loja"})"));
  hook.Refuse(true);
  // A refusing sink answers 503, and the channel turns that into its failure text.
  EXPECT_EQ(channel->Deliver(Sample()), "resposta HTTP 503");
}

// A refusing server: each failure is logged and tried again after the next
// delay; once the server takes mail, the alert arrives once.
TEST(AlertSender, RefusedMailIsRetriedWithBackoffAndArrivesOnce) {
  TempDir dir;
  status_test::PythonSink mail(dir.path() / "smtp", status_test::kSmtpSink);
  ASSERT_TRUE(mail.ready());
  mail.Refuse(true);
  LockedLog log;
  alerts::MailSettings settings;
  settings.url = "smtp://127.0.0.1:" + std::to_string(mail.port());
  settings.from = "pontalis@exemplo.com.br";
  settings.to = alerts::SplitAddresses("rh@exemplo.com.br; ti@exemplo.com.br");
  std::vector<std::unique_ptr<alerts::AlertChannel>> channels;
  channels.push_back(alerts::MakeMailChannel(settings));
  alerts::AlertSender::Options options;
  // A delay is waited after each failure: 100 ms after the first, 300 ms after the second, then a
  // minute. So the third refusal comes at least 100 + 300 = 400 ms after Send, and a fourth
  // attempt cannot come within the following second.
  options.retry_delays = {100ms, 300ms, 60s};
  alerts::AlertSender sender(log, std::move(channels), options);

  const auto before = std::chrono::steady_clock::now();
  sender.Send(Sample());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 50ms) << "Send waited for the delivery";
  // Waits up to 500 × 20 ms = 10 s for three refusals.
  for (int i = 0; i < 500 && mail.Refused() < 3; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_GE(mail.Refused(), 3u);
  const auto third = std::chrono::steady_clock::now();
  EXPECT_GE(third - before, 400ms) << "the retries did not wait their delays";
  mail.Refuse(false);
  // The third delay is a minute: nothing more within a second.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(mail.Messages().size(), 0u);
  // Failed counts failed attempts, three here, while the single alert still waits for its minute.
  EXPECT_EQ(sender.Failed(), 3);
  EXPECT_EQ(log.CountStartingWith("Erro|Alerta por e-mail não entregue (tentativa 1): "), 1u);
  EXPECT_EQ(log.CountStartingWith("Erro|Alerta por e-mail não entregue (tentativa 3): "), 1u);

  // Stopping delivers what waits, without waiting for its delay.
  sender.Stop();
  // Stop made one immediate attempt, which the server now accepts, so exactly one message arrives
  // and Sent is 1.
  ASSERT_EQ(mail.Messages().size(), 1u);
  EXPECT_EQ(sender.Sent(), 1);
  const std::string m = mail.Messages()[0];
  // The sink puts the recipients on the first line, joined by commas. The ;-separated input was
  // split into two addresses.
  EXPECT_EQ(m.rfind("RCPT rh@exemplo.com.br,ti@exemplo.com.br\n", 0), 0u) << m;
  EXPECT_NE(m.find("Relógio: 00071000000000042 — Portaria \"Norte\" (Bloco A)"), std::string::npos)
      << m;
}

// CR LF inside the alert text or an address must not start a header of its own. The second check
// requires the newline ending the Subject line to be the LF of the CR LF before MIME-Version, so
// no line was inserted between them.
TEST(AlertText, HeadersStayOnTheirLines) {
  alerts::Alert alert = Sample();
  alert.text = "linha\r\nBcc: intruso@exemplo.com";
  const std::string m = alerts::AlertMessage(alert, "x", "a@b\r\nBcc: c@d", "e@f");
  const std::string headers = m.substr(0, m.find("\r\n\r\n"));
  EXPECT_EQ(headers.find("\r\nBcc:"), std::string::npos) << m;
  EXPECT_EQ(headers.find('\n', headers.find("Subject:")), headers.find("\r\nMIME-Version:") + 1);
}

// Each change is told once, however many cycles repeat it.
TEST(AlertEvents, EachChangeOnce) {
  Settings settings;
  // With offline_after 2, the first failed cycle gives nothing and the second gives
  // database_unreachable. A drift beyond 30 s in either direction alerts, so 45 s does.
  settings.offline_after = 2;
  settings.sync_time_drift_s = 30;
  settings.clock_sections["S1"].nome = "Portaria";
  AlertEvents events(settings);
  auto kinds = [](const std::vector<alerts::Alert>& alerts) {
    std::vector<std::string> out;
    for (const auto& a : alerts) out.push_back(a.kind);
    return out;
  };
  StatusSnapshot after;
  ClockStatus drifting;
  drifting.serial = "S1";
  drifting.drift_seconds = 45;
  after.clocks = {drifting};

  // A default CycleOutcome has connected false.
  CycleOutcome down;  // the database unreachable
  EXPECT_TRUE(events.AfterCycle(down, {}, {}).empty());
  EXPECT_EQ(kinds(events.AfterCycle(down, {}, {})),
            std::vector<std::string>{"database_unreachable"});
  EXPECT_TRUE(events.AfterCycle(down, {}, {}).empty());

  CycleOutcome cycle;
  cycle.connected = true;
  cycle.push.queue_rows = 3;
  cycle.push.stuck = {StuckRow{7, "10.0.0.99", "12", "I", true, false}};
  cycle.push.stuck_count = 1;
  ClockOutcome moved = Clock("S1", "10.0.0.1");
  moved.failure = ClockFailure::kSerialMismatch;
  cycle.collection.clocks = {moved};
  const auto first = events.AfterCycle(cycle, {}, after);
  // Within one cycle, the database coming back comes first. Then come the clock failures, the
  // drift from the snapshot and the stuck queue rows. The alert's name comes from the clock's
  // section.
  EXPECT_EQ(kinds(first), (std::vector<std::string>{"database_back", "clock_serial_mismatch",
                                                    "clock_drift", "queue_stuck_rows"}));
  EXPECT_EQ(first[1].name, "Portaria");
  // The same cycle repeated changes nothing, so it gives no alerts.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(events.AfterCycle(cycle, {}, after).empty());

  // A new stuck row, the drift over and back again, the clock mended and
  // failing the same way again: each a change of its own.
  cycle.push.stuck.push_back(StuckRow{8, "10.0.0.1", "404", "E", false, true});
  // A drift of 2 s ends the drift state without an alert, so only the new stuck row is reported.
  after.clocks[0].drift_seconds = 2;
  EXPECT_EQ(kinds(events.AfterCycle(cycle, {}, after)),
            std::vector<std::string>{"queue_stuck_rows"});
  after.clocks[0].drift_seconds = -40;
  cycle.collection.clocks[0].collected = true;
  // Collecting the clock clears its mismatch state silently, and -40 s starts a new drift. Going
  // back to the mismatch then alerts again.
  cycle.collection.clocks[0].failure = ClockFailure::kNone;
  EXPECT_EQ(kinds(events.AfterCycle(cycle, {}, after)), std::vector<std::string>{"clock_drift"});
  cycle.collection.clocks = {moved};
  EXPECT_EQ(kinds(events.AfterCycle(cycle, {}, after)),
            std::vector<std::string>{"clock_serial_mismatch"});
}

}  // namespace
}  // namespace pontalis::status
