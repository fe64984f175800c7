// The page's history, stuck rows and honest reasons as a browser renders
// them: headless Chromium loads the page of a running service that took
// over a saved status and history. Screenshots are left beside the test
// binary for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>

#include "HeadlessChromium.h"
#include "ServiceRig.h"
#include "status/ClockHistory.h"

namespace status_test {
namespace {

using pontalis::status::LocalDateTime;
using pontalis::status::LocalMidnight;
using pontalis::status::TimePoint;

constexpr const char* kLive = "00071000000000001";   // ok again after an error
constexpr const char* kDead = "00071000000000002";   // down since a known time
constexpr const char* kQuiet = "00071000000000003";  // answers, no punches in usual hours

long long Hour(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::hours>(t.time_since_epoch()).count();
}

TEST(StatusBrowser, HistoryStuckRowsAndReasons) {
  if (!fs::exists(CHROMIUM)) GTEST_SKIP() << "no " << CHROMIUM;
  ServiceRig rig;
  rig.extra_env = {"PONTALIS_OFFLINE_AFTER=1", "PONTALIS_INSTANCE_NAME=central"};
  const TimePoint now = std::chrono::system_clock::now();
  const TimePoint midnight = LocalMidnight(now);
  const TimePoint down_since = midnight - std::chrono::hours(20);
  const TimePoint error_time = now - std::chrono::hours(3);

  vxsim::Simulator& live = rig.AddSimulator(kLive);
  live.GeneratePunches(4);
  rig.AddClock(1, kLive, "127.0.0.1", live.Port());
  rig.AddClock(1, kDead, "127.0.0.1", FreeLoopbackPort(SOCK_DGRAM));
  vxsim::Simulator& quiet = rig.AddSimulator(kQuiet);
  rig.AddClock(1, kQuiet, "127.0.0.1", quiet.Port());
  rig.Sql(
      "INSERT INTO FUNCIONARIO (COD_FUNC, NOME, PIS, CPF, CODIGO_BARRAS) VALUES "
      "(1, 'ANA SOUZA', '12034567899', '12345678909', '00000001')");
  rig.Sql(
      "INSERT INTO REP_FUNCIONARIO (COD_FUNC, ENDERECO_IP, ACAO) VALUES "
      "(1, '10.0.0.99', 'I'), (77, '127.0.0.1', 'I')");
  std::ofstream(rig.dir.File("Pontalis.ini"))
      << "[relogio " << kLive << "]\nNOME=Portaria\nLOCAL=Bloco A\n"
      << "[relogio " << kDead << "]\nNOME=Refeitório\nLOCAL=Térreo\n";

  // The saved status: the dead clock down since a known time, the live one
  // in error.
  Json saved = Json::parse(R"({"clocks":[
    {"model":"VX7100","serial":"00071000000000001","address":"127.0.0.1","state":"error",
     "reason":"no_answer","failed_in_row":1,
     "last_error":"sem comunicação: o relógio não respondeu à leitura do número de série"},
    {"model":"VX7100","serial":"00071000000000002","address":"127.0.0.1","state":"offline",
     "reason":"no_answer","failed_in_row":40,
     "last_error":"sem comunicação: o relógio não respondeu à leitura do número de série"}]})");
  saved["clocks"][0]["last_error_time"] = pontalis::status::IsoUtc(error_time);
  saved["clocks"][0]["failing_since"] = pontalis::status::IsoUtc(error_time);
  saved["clocks"][1]["failing_since"] = pontalis::status::IsoUtc(down_since);
  saved["clocks"][1]["last_error_time"] = pontalis::status::IsoUtc(now - std::chrono::minutes(5));
  std::ofstream(rig.dir.File("Pontalis.status.json")) << saved.dump(2);

  // The saved history: seven days of the live clock, 10 + 5·k punches on
  // the day k days ago; the quiet clock's punches at two hours of the day
  // that have passed today, on the four same weekdays before, none since.
  Json live_hours = Json::array();
  long long total = 0;
  for (int k = 6; k >= 1; --k) {
    const TimePoint day = LocalMidnight(midnight - std::chrono::hours(24 * k - 12));
    const long long n = 10 + 5 * k;
    live_hours.push_back(Json::array({Hour(day + std::chrono::hours(10)), n}));
    total += n;
  }
  Json quiet_hours = Json::array();
  const long long hours_today =
      std::chrono::duration_cast<std::chrono::hours>(now - midnight).count();
  const bool quiet_possible = hours_today >= 3;
  if (quiet_possible) {
    for (int week = 4; week >= 1; --week) {
      const TimePoint day =
          LocalMidnight(midnight - std::chrono::hours(24 * 7 * week) + std::chrono::hours(12));
      quiet_hours.push_back(Json::array({Hour(day + std::chrono::hours(hours_today - 3)), 3}));
      quiet_hours.push_back(Json::array({Hour(day + std::chrono::hours(hours_today - 2)), 4}));
    }
  }
  Json history;
  history["version"] = 1;
  history["clocks"][kLive] = Json{{"total", total},
                                  {"last_seen_hour", Hour(now)},
                                  {"hours", live_hours},
                                  {"offline", Json::array()}};
  history["clocks"][kDead] = Json{
      {"total", 0},
      {"last_seen_hour", Hour(now)},
      {"hours", Json::array()},
      {"offline",
       Json::array({Json::array(
           {std::chrono::duration_cast<std::chrono::seconds>(down_since.time_since_epoch()).count(),
            nullptr})})}};
  history["clocks"][kQuiet] = Json{{"total", 28},
                                   {"last_seen_hour", Hour(now)},
                                   {"hours", quiet_hours},
                                   {"offline", Json::array()}};
  std::ofstream(rig.dir.File("Pontalis.history.json")) << history.dump();

  rig.StartService({"--interval", "3600"});
  ASSERT_TRUE(rig.WaitForEndpoint());
  ASSERT_EQ(rig.Http("POST", "/api/collect").status, 202) << "a POST without a body";
  ASSERT_TRUE(rig.WaitForCycles(1));

  // A browser comes in through a one-time login address, as `Pontalis --page`
  // gives one, and lands on the page.
  const auto login_url = [&] {
    const auto answer = rig.Http("POST", "/api/login-code");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return "http://127.0.0.1:" + std::to_string(rig.endpoint_port) +
           Json::parse(answer.body).value("path", std::string("/"));
  };
  TempDir profile;
  const std::string dom = Chromium(profile, "--dump-dom", login_url(), rig.dir.File("dom.html"));

  // Down since the known time, with its reason as words and no code.
  EXPECT_NE(dom.find("sem comunicação desde " + LocalDateTime(down_since)), std::string::npos)
      << dom;
  EXPECT_NE(dom.find("sem comunicação de " + LocalDateTime(down_since) + " até agora"),
            std::string::npos);
  for (const char* code : {"no_answer", "(no_answer)", "não informado"}) {
    EXPECT_EQ(dom.find(code), std::string::npos) << code;
  }
  // Ok again: the old error greyed, with when it ended.
  EXPECT_NE(dom.find("<td class=\"muted past-error\">" + LocalDateTime(error_time)),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("resolvido em "), std::string::npos);
  // Names and places; today's punches of the live clock and the week's chart.
  EXPECT_NE(dom.find("Portaria — Bloco A"), std::string::npos);
  EXPECT_NE(dom.find("Refeitório — Térreo"), std::string::npos);
  EXPECT_NE(dom.find("<td class=\"today\">4 / 15</td>"), std::string::npos) << dom;
  const size_t chart = dom.find("<svg class=\"chart\"");
  ASSERT_NE(chart, std::string::npos);
  for (const char* count : {">40</text>", ">35</text>", ">20</text>", ">15</text>", ">4</text>"}) {
    EXPECT_NE(dom.find(count, chart), std::string::npos) << count;
  }
  EXPECT_NE(dom.find("desde o início do histórico: " + std::to_string(total + 4)),
            std::string::npos);
  // The stuck rows, both kinds.
  const size_t stuck = dom.find("<table id=\"stuck-rows\">");
  ASSERT_NE(stuck, std::string::npos);
  EXPECT_NE(dom.find("nenhum relógio cadastrado com este endereço", stuck), std::string::npos);
  EXPECT_NE(dom.find("funcionário inexistente", stuck), std::string::npos);
  if (quiet_possible) {
    EXPECT_NE(dom.find("sem marcações desde "), std::string::npos) << dom;
  }

  const std::string metrics = rig.Http("GET", "/metrics").body;
  EXPECT_NE(metrics.find("\npontalis_queue_stuck_rows{instance=\"central\"} 2\n"),
            std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("\npontalis_queue_rows{instance=\"central\"} 2\n"), std::string::npos);
  EXPECT_NE(metrics.find("pontalis_clock_punches_stored_total{instance=\"central\",serial=\"" +
                         std::string(kLive) + "\"} " + std::to_string(total + 4) + "\n"),
            std::string::npos);

  TempDir profile2;
  const std::string shot = std::string(SCREENSHOT_DIR) + "/status-history.png";
  fs::remove(shot);
  Chromium(profile2, "--window-size=1500,1700 --screenshot=" + shot, login_url(),
           rig.dir.File("shot.out"));
  EXPECT_TRUE(fs::exists(shot));
  EXPECT_EQ(rig.StopService(), 0);
}

}  // namespace
}  // namespace status_test
