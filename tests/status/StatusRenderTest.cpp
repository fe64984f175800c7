// The page and the metrics rendered from a status.
#include <gtest/gtest.h>

#include "status/StatusJson.h"
#include "status/StatusMetrics.h"
#include "status/StatusModel.h"
#include "status/StatusPage.h"
#include "status/StatusTable.h"
#include "status/StuckRows.h"

namespace pontalis::status {
namespace {

// Builds a ClockOutcome with a fixed model; collected defaults to false, so a clock made without
// the third argument reads as one the cycle did not collect, and the recovery cycle below passes
// true.
ClockOutcome Clock(const std::string& serial, const std::string& address, bool collected = false) {
  ClockOutcome o;
  o.modelo = "VX7100";
  o.numero_serie = serial;
  o.endereco_ip = address;
  o.collected = collected;
  return o;
}

// One clock per state (ok, offline, error) whose serials carry <, > and ", so escaping shows on
// the page and in the metrics. The last cycle lasts 2500 ms, which the metrics test expects as
// 2.500 seconds, and the counters {5, 2, 3} are expected as 5 ok cycles, 2 with errors and 3 push
// failures.
StatusSnapshot ThreeClocks() {
  StatusSnapshot s;
  s.service.started = TimePoint(std::chrono::seconds(1'800'000'000));
  // The lambda captures the snapshot by reference and gives every clock the same address, so only
  // serial, model, state and count tell the rows apart.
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
  // The name "Ana <b>" checks that text from a failed push is escaped and never becomes markup.
  s.failed_pushes.push_back({s.service.started, "Ana <b>", "1", "10.0.0.9", "recusado"});
  return s;
}

// Each row's class is its state, and data-serial is escaped: B<2> becomes B&lt;2&gt; and C"3
// becomes C&quot;3.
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
  // The raw "<b>" from the push name must not survive anywhere on the page.
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // No links to outside addresses, no src attributes and no stylesheet links, so the page needs
  // nothing but itself.
  for (const char* outside : {"http://", "https://", "src=", "<link"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
}

TEST(StatusMetrics, Families) {
  StatusSnapshot snapshot = ThreeClocks();
  // The instance label holds quotes, so every line checks that label values turn " into \" while
  // B<2> keeps its < and > unchanged.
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
    // Each entry is matched as a whole line, newline included, so a value such as 12 cannot pass
    // as the start of 120.
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// Reasons read as sentences: the code is in the JSON only; a clock that is
// ok again shows its last error as over, with when it ended.
TEST(StatusPage, ReasonsAreSentencesAndAnOverErrorSaysWhenItEnded) {
  StatusModel model(3, TimePoint(std::chrono::seconds(1'800'000'000)));
  CycleOutcome cycle;
  cycle.connected = true;
  // Two clocks fail in one cycle with different failure codes, and each carries its own readable
  // message.
  ClockOutcome down = Clock("A1", "10.0.0.1");
  down.failure = ClockFailure::kNoAnswer;
  down.error = "sem comunicação: o relógio não respondeu à leitura do número de série";
  ClockOutcome other = Clock("B2", "10.0.0.2");
  other.failure = ClockFailure::kSerialMismatch;
  other.error = "o relógio informa o número de série X9";
  cycle.collection.clocks = {down, other};
  cycle.started = TimePoint(std::chrono::seconds(1'800'000'060));
  cycle.ended = cycle.started + std::chrono::seconds(2);
  model.Apply(cycle);
  std::string page = RenderStatusPage(model.Snapshot());
  // Machine codes such as no_answer may appear neither on the page nor in the terminal table; only
  // the JSON carries them, as the check on clock 0 shows.
  for (const char* code : {"no_answer", "serial_mismatch"}) {
    EXPECT_EQ(page.find(code), std::string::npos) << code;
    EXPECT_EQ(ClocksTable(model.Snapshot()).find(code), std::string::npos) << code;
  }
  EXPECT_NE(page.find("erro (sem comunicação) desde "), std::string::npos);
  EXPECT_NE(page.find("número de série diferente desde"), std::string::npos);
  EXPECT_EQ(StatusToJson(model.Snapshot())["clocks"][0]["reason"], "no_answer");

  // Five minutes later only A1 comes back, collected, so its earlier error must be marked over at
  // this cycle's end.
  cycle.collection.clocks = {Clock("A1", "10.0.0.1", true)};
  cycle.started += std::chrono::minutes(5);
  cycle.ended = cycle.started + std::chrono::seconds(2);
  model.Apply(cycle);
  const StatusSnapshot after = model.Snapshot();
  ASSERT_TRUE(after.clocks[0].error_ended.has_value());
  EXPECT_EQ(*after.clocks[0].error_ended, cycle.ended);
  page = RenderStatusPage(after);
  const std::string over = "<td class=\"muted past-error\">";
  // The search for the resolution text starts at the past-error cell, so the text must sit inside
  // or after that cell.
  const size_t at = page.find(over);
  ASSERT_NE(at, std::string::npos) << page;
  EXPECT_NE(page.find("resolvido em " + LocalDateTime(cycle.ended), at), std::string::npos);
  EXPECT_NE(ClocksTable(after).find("(resolvido em " + LocalDateTime(cycle.ended) + ")"),
            std::string::npos);
}

// Stuck queue rows from a cycle: listed on the page, in the terminal status
// and in the JSON that the status file keeps, counted in the metrics.
TEST(StatusPage, StuckQueueRowsAreListedAndCounted) {
  StatusModel model(3, TimePoint(std::chrono::seconds(1'800'000'000)));
  CycleOutcome cycle;
  cycle.connected = true;
  // Five queue rows, two of them stuck; in the expectations below, the first row's flags lead to
  // no_clock and the second's to no_employee.
  cycle.push.queue_rows = 5;
  cycle.push.stuck_count = 2;
  cycle.push.stuck = {StuckRow{7, "10.0.0.99", "12", "I", true, false},
                      StuckRow{9, "10.0.0.1", "404", "E", false, true}};
  model.Apply(cycle);
  // The snapshot goes through JSON and back, so everything checked below must survive the status
  // file.
  const StatusSnapshot s = StatusFromJson(StatusToJson(model.Snapshot()));

  const std::string page = RenderStatusPage(s);
  const size_t table = page.find("<table id=\"stuck-rows\">");
  ASSERT_NE(table, std::string::npos) << page;
  EXPECT_NE(page.find("<tr data-code=\"no_clock\"><td>7</td><td>12</td><td>10.0.0.99</td>"
                      "<td>I</td><td>nenhum relógio cadastrado com este endereço</td></tr>",
                      table),
            std::string::npos);
  EXPECT_NE(page.find("<tr data-code=\"no_employee\"><td>9</td><td>404</td>", table),
            std::string::npos);
  EXPECT_NE(page.find("5 linhas em REP_FUNCIONARIO; 2 linhas nunca serão enviadas"),
            std::string::npos);
  EXPECT_EQ(QueueLines(s.queue),
            "Fila de funcionários: 5 linhas, 2 nunca serão enviadas\n"
            "  linha id 7 (funcionário 12, endereço 10.0.0.99, ação I): nenhum relógio "
            "cadastrado com este endereço\n"
            "  linha id 9 (funcionário 404, endereço 10.0.0.1, ação E): funcionário "
            "inexistente\n");
  const std::string metrics = RenderMetrics(s);
  // The instance label is empty because it was never set; the leading newline ties the match to
  // the start of a line.
  EXPECT_NE(metrics.find("\npontalis_queue_rows{instance=\"\"} 5\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\npontalis_queue_stuck_rows{instance=\"\"} 2\n"), std::string::npos) << metrics;

  // A cycle that could not count the queue leaves the last count standing.
  CycleOutcome uncounted;
  // A default CycleOutcome is not connected and counts no queue rows; stuck_count must stay 2 from
  // the earlier cycle.
  model.Apply(uncounted);
  EXPECT_EQ(model.Snapshot().queue.stuck_count, 2);
}

}  // namespace
}  // namespace pontalis::status
