// Alerts of the real program by e-mail (a local aiosmtpd sink) and webhook
// (a local HTTP sink): once per change, never once per cycle, and never in
// the way of the cycles.
#include <gtest/gtest.h>

#include "PythonSink.h"
#include "ServiceRig.h"

namespace status_test {
namespace {

constexpr const char* kClock = "00071000000000042";

size_t LinesStartingWith(const TempDir& dir, const std::string& prefix) {
  size_t n = 0;
  for (const auto& line : LogLines(dir)) n += Body(line).rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// An offline clock reaches the mailbox once, and once more when it is back,
// however many cycles pass between; the webhook gets the same events as
// JSON with the clock's name and place.
TEST(AlertProgram, OfflineClockMailsOnceAndOnceMoreWhenBack) {
  ServiceRig rig;
  PythonSink mail(rig.dir.path() / "smtp", kSmtpSink);
  PythonSink hook(rig.dir.path() / "http", kHttpSink);
  ASSERT_TRUE(mail.ready() && hook.ready());
  std::ofstream(rig.dir.File("Pontalis.ini"))
      << "[relogio " << kClock << "]\nNOME=Portaria\nLOCAL=Bloco A\n";
  rig.extra_env = {
      "PONTALIS_OFFLINE_AFTER=2",
      "PONTALIS_ALERT_SMTP_URL=smtp://127.0.0.1:" + std::to_string(mail.port()),
      "PONTALIS_ALERT_MAIL_FROM=pontalis@exemplo.com.br",
      "PONTALIS_ALERT_MAIL_TO=rh@exemplo.com.br, ti@exemplo.com.br",
      "PONTALIS_ALERT_WEBHOOK_URL=http://127.0.0.1:" + std::to_string(hook.port()) + "/alertas",
      "PONTALIS_INSTANCE_NAME=fabrica"};
  const uint16_t port = FreeLoopbackPort(SOCK_DGRAM);
  rig.AddClock(1, kClock, "127.0.0.1", port);

  rig.StartService({"--interval", "0.2"});
  ASSERT_TRUE(WaitFor([&] { return mail.CountWith("Evento: clock_offline") > 0; }, 30s));
  // Many cycles with the clock still down.
  ASSERT_TRUE(rig.WaitForCycles(rig.CompletedCycles() + 8));
  EXPECT_EQ(mail.CountWith("Evento: clock_offline"), 1u);

  rig.AddSimulator(kClock, port);
  ASSERT_TRUE(WaitFor([&] { return mail.CountWith("Evento: clock_back") > 0; }, 30s));
  ASSERT_TRUE(rig.WaitForCycles(rig.CompletedCycles() + 5));
  EXPECT_EQ(rig.StopService(), 0);

  EXPECT_EQ(mail.CountWith("Evento: clock_offline"), 1u);
  EXPECT_EQ(mail.CountWith("Evento: clock_back"), 1u);
  EXPECT_EQ(mail.CountWith("Evento: service_started"), 1u);
  EXPECT_EQ(mail.CountWith("Evento: service_stopped"), 1u);
  for (const std::string& m : mail.Messages()) {
    EXPECT_EQ(m.rfind("RCPT rh@exemplo.com.br,ti@exemplo.com.br\n", 0), 0u) << m;
    EXPECT_NE(m.find("Subject: =?UTF-8?B?"), std::string::npos) << m;
  }
  const std::vector<std::string> messages = mail.Messages();
  std::string offline;
  for (const std::string& m : messages) {
    if (m.find("Evento: clock_offline") != std::string::npos) offline = m;
  }
  EXPECT_NE(offline.find("Relógio " + std::string(kClock) + " (127.0.0.1) sem comunicação desde "),
            std::string::npos)
      << offline;
  EXPECT_NE(offline.find("Relógio: " + std::string(kClock) + " — Portaria (Bloco A)"),
            std::string::npos)
      << offline;

  // The webhook: the same events, as JSON.
  std::vector<Json> posts;
  for (const std::string& m : hook.Messages()) {
    const size_t line = m.find('\n');
    EXPECT_EQ(m.substr(0, line), "application/json; charset=utf-8");
    posts.push_back(Json::parse(m.substr(line + 1)));
  }
  size_t offline_posts = 0;
  for (const Json& j : posts) {
    if (j["kind"] != "clock_offline") continue;
    ++offline_posts;
    EXPECT_EQ(j["serial"], kClock);
    EXPECT_EQ(j["name"], "Portaria");
    EXPECT_EQ(j["place"], "Bloco A");
    EXPECT_EQ(j["address"], "127.0.0.1");
    EXPECT_EQ(j["instance"], "fabrica");
    EXPECT_TRUE(pontalis::status::ParseIsoUtc(j["time"].get<std::string>()).has_value()) << j;
    EXPECT_NE(j["text"].get<std::string>().find("sem comunicação desde"), std::string::npos);
  }
  EXPECT_EQ(offline_posts, 1u);
  EXPECT_EQ(posts.size(), mail.Messages().size()) << "both channels got every alert";
}

// A mail server that refuses: the failure is logged and tried again later,
// and the cycles keep their pace meanwhile.
TEST(AlertProgram, RefusingMailServerIsRetriedAndCyclesKeepTheirPace) {
  ServiceRig rig;
  PythonSink mail(rig.dir.path() / "smtp", kSmtpSink);
  ASSERT_TRUE(mail.ready());
  mail.Refuse(true);
  rig.extra_env = {"PONTALIS_ALERT_SMTP_URL=smtp://127.0.0.1:" + std::to_string(mail.port()),
                   "PONTALIS_ALERT_MAIL_FROM=pontalis@exemplo.com.br",
                   "PONTALIS_ALERT_MAIL_TO=rh@exemplo.com.br"};
  rig.StartService({"--interval", "0.2"});
  ASSERT_TRUE(WaitFor([&] { return mail.Refused() >= 1; }));
  const auto start = std::chrono::steady_clock::now();
  const size_t before = rig.CompletedCycles();
  ASSERT_TRUE(rig.WaitForCycles(before + 10));
  const auto took = std::chrono::steady_clock::now() - start;
  // Ten cycles of 0.2 s apart, whatever the mail server does; a cycle that
  // waited for the first retry (10 s) would take far longer.
  EXPECT_LT(took, 8s);
  EXPECT_EQ(LinesStartingWith(rig.dir, "Erro : Alerta por e-mail não entregue (tentativa 1): "),
            1u);

  // The server takes mail again: the retry delivers the start alert.
  mail.Refuse(false);
  EXPECT_TRUE(WaitFor([&] { return mail.CountWith("Evento: service_started") == 1; }, 30s));
  EXPECT_EQ(rig.StopService(), 0);
  EXPECT_EQ(mail.CountWith("Evento: service_started"), 1u);
  EXPECT_EQ(mail.CountWith("Evento: service_stopped"), 1u);
}

// --test-alert reports each channel: a working one and one that refuses.
TEST(AlertProgram, TestAlertReportsEveryChannel) {
  ServiceRig rig;
  PythonSink mail(rig.dir.path() / "smtp", kSmtpSink);
  PythonSink hook(rig.dir.path() / "http", kHttpSink);
  ASSERT_TRUE(mail.ready() && hook.ready());
  hook.Refuse(true);
  rig.extra_env = {"PONTALIS_ALERT_SMTP_URL=smtp://127.0.0.1:" + std::to_string(mail.port()),
                   "PONTALIS_ALERT_MAIL_FROM=pontalis@exemplo.com.br",
                   "PONTALIS_ALERT_MAIL_TO=rh@exemplo.com.br",
                   "PONTALIS_ALERT_WEBHOOK_URL=http://127.0.0.1:" + std::to_string(hook.port())};
  std::string out;
  EXPECT_EQ(rig.Command({"--test-alert"}, &out), 1);
  EXPECT_EQ(out, "e-mail: enviado\nwebhook: falhou: resposta HTTP 503\n");
  EXPECT_EQ(mail.CountWith("Evento: test"), 1u);
  EXPECT_EQ(hook.Refused(), 1u);
}

}  // namespace
}  // namespace status_test
