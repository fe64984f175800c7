// The page and the metrics rendered from a status.
#include <gtest/gtest.h>

#include "status/StatusMetrics.h"
#include "status/StatusPage.h"

namespace pontalis::status {
namespace {

StatusSnapshot ThreeClocks() {
  StatusSnapshot s;
  s.service.started = TimePoint(std::chrono::seconds(1'800'000'000));
  auto add = [&](std::string serial, std::string model, ClockState state, long long since_start) {
    ClockStatus c;
    c.serial = std::move(serial);
    c.model = std::move(model);
    c.address = "10.0.0.1";
    c.state = state;
    c.imported_since_start = since_start;
    s.clocks.push_back(c);
  };
  add("A1", "VX7100", ClockState::kOk, 12);
  add("B<2>", "IDCLASS", ClockState::kOffline, 0);
  add("C\"3", "VX7100-IN", ClockState::kError, 4);
  s.last_cycle = CycleStatus{s.service.started, s.service.started + std::chrono::milliseconds(2500),
                             false, "2 de 3 relógios sem coleta"};
  s.counters = {5, 2, 3};
  s.failed_pushes.push_back({s.service.started, "Ana <b>", "1", "10.0.0.9", "recusado"});
  return s;
}

TEST(StatusPage, OneRowPerClockWithItsStateAndNoOutsideAssets) {
  const std::string page = RenderStatusPage(ThreeClocks());
  EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"10\">"), std::string::npos);
  EXPECT_NE(page.find("<tr class=\"ok\" data-serial=\"A1\">"), std::string::npos);
  EXPECT_NE(page.find("<tr class=\"offline\" data-serial=\"B&lt;2&gt;\">"), std::string::npos);
  EXPECT_NE(page.find("<tr class=\"error\" data-serial=\"C&quot;3\">"), std::string::npos);
  EXPECT_NE(page.find("sem comunicação"), std::string::npos);
  EXPECT_NE(page.find("Coletar agora"), std::string::npos);
  EXPECT_NE(page.find("action=\"/api/collect\""), std::string::npos);
  EXPECT_NE(page.find("2 de 3 relógios sem coleta"), std::string::npos);
  EXPECT_NE(page.find("Ana &lt;b&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  for (const char* outside : {"http://", "https://", "src=", "<link"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
}

TEST(StatusMetrics, Families) {
  StatusSnapshot snapshot = ThreeClocks();
  snapshot.service.instance = "filial \"sul\"";
  const std::string text = RenderMetrics(snapshot);
  for (const char* line : {
           "pontalis_cycle_duration_seconds{instance=\"filial \\\"sul\\\"\"} 2.500\n",
           "pontalis_cycles_total{instance=\"filial \\\"sul\\\"\",result=\"ok\"} 5\n",
           "pontalis_cycles_total{instance=\"filial \\\"sul\\\"\",result=\"errors\"} 2\n",
           "pontalis_punches_imported_total{instance=\"filial \\\"sul\\\"\",serial=\"A1\"} 12\n",
           "pontalis_punches_imported_total{instance=\"filial \\\"sul\\\"\",serial=\"C\\\"3\"} 4\n",
           "pontalis_clock_up{instance=\"filial \\\"sul\\\"\",serial=\"A1\",model=\"VX7100\"} 1\n",
           "pontalis_clock_up{instance=\"filial \\\"sul\\\"\",serial=\"B<2>\",model=\"IDCLASS\"} "
           "0\n",
           "pontalis_push_failures_total{instance=\"filial \\\"sul\\\"\"} 3\n",
           "# TYPE pontalis_cycles_total counter\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace pontalis::status
