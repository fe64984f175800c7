// The status model folded from cycle outcomes, and the alerts it raises.
#include <gtest/gtest.h>

#include "FakeServiceManager.h"
#include "TestDirs.h"
#include "status/OfflineAlerts.h"
#include "status/StatusJson.h"
#include "status/StatusModel.h"
#include "status/StatusPage.h"
#include "status/StatusSummary.h"

namespace pontalis::status {
namespace {

using namespace std::chrono_literals;

// A fixed base time; every cycle is an offset from it, so expected times compare exactly.
const TimePoint kT0 = TimePoint(std::chrono::seconds(1'800'000'000));

// A clock that was collected, with its imported count and highest NSR. The address is built from
// the serial, and the alert texts below depend on that.
ClockOutcome Live(const std::string& serial, long long imported, long long max_nsr) {
  ClockOutcome c;
  c.modelo = "VX7100";
  c.numero_serie = serial;
  c.endereco_ip = "10.0.0." + serial;
  c.collected = true;
  c.imported = imported;
  c.max_nsr = max_nsr;
  return c;
}

// A clock that was not collected. The failure kind defaults to kNoAnswer, and every such clock
// shares the same error text.
ClockOutcome Dead(const std::string& serial, ClockFailure failure = ClockFailure::kNoAnswer) {
  ClockOutcome c;
  c.modelo = "VX7100";
  c.numero_serie = serial;
  c.endereco_ip = "10.0.0." + serial;
  c.failure = failure;
  c.error = "sem resposta";
  return c;
}

// Cycle n starts n minutes after kT0 and lasts two seconds, so Cycle(0) ends at kT0 + 2s, which
// becomes last_success for its live clocks.
CycleOutcome Cycle(int n, std::vector<ClockOutcome> clocks) {
  CycleOutcome o;
  o.started = kT0 + n * 60s;
  o.ended = o.started + 2s;
  o.connected = true;
  o.collection.clocks = std::move(clocks);
  return o;
}

TEST(StatusModel, ClocksOfOtherInstancesAreOkAndSaySo) {
  // The first argument acts as the failure count at which a clock turns offline: with 1, a single
  // failed cycle does it; with 3, one failure leaves the clock in error.
  StatusModel model(1, kT0);
  model.SetInstance("filial-a");
  // In this first cycle clock 1 goes offline under the limit of 1, and clock 2 records a max_nsr
  // of 3.
  model.Apply(Cycle(0, {Dead("1"), Live("2", 3, 3)}));
  ClockOutcome elsewhere = Dead("1", ClockFailure::kOtherInstance);
  elsewhere.other_instance = "central";
  const CycleOutcome cycle =
      Cycle(1, {elsewhere, Dead("2", ClockFailure::kNotServedHere), Live("3", 1, 1)});
  // Failures of the other-instance and not-served-here kinds do not count against the cycle.
  EXPECT_TRUE(cycle.Succeeded()) << cycle.FailureSummary();
  const auto transitions = model.Apply(cycle);
  const StatusSnapshot s = model.Snapshot();
  EXPECT_EQ(s.service.instance, "filial-a");
  ASSERT_EQ(s.clocks.size(), 3u);
  EXPECT_EQ(s.clocks[0].state, ClockState::kOk) << "was offline, now another's";
  EXPECT_EQ(s.clocks[0].reason, "coletado por outra instância");
  EXPECT_EQ(s.clocks[0].served_by, "central");
  EXPECT_EQ(s.clocks[0].failed_in_row, 0);
  EXPECT_EQ(s.clocks[1].state, ClockState::kOk);
  EXPECT_EQ(s.clocks[1].reason, "servido por outra instância");
  // The not-served-here clock keeps the max_nsr learned in the first cycle.
  EXPECT_EQ(s.clocks[1].max_nsr, 3) << "what this instance knew stays";
  EXPECT_TRUE(s.AllClocksOk());
  // Clock 1 moving from offline to served elsewhere must not be reported as a clock going offline.
  for (const ClockTransition& t : transitions) {
    EXPECT_NE(t.kind, ClockTransition::kWentOffline) << t.clock.serial;
  }
}

TEST(StatusModel, LiveDeadAndMismatchedClocksAfterOneCycle) {
  StatusModel model(3, kT0);
  const auto transitions = model.Apply(
      Cycle(0, {Live("1", 5, 105), Dead("2"), Dead("3", ClockFailure::kSerialMismatch)}));
  // There are no transitions: with a limit of 3, clock 2 has failed once and is only in error.
  EXPECT_TRUE(transitions.empty());
  const StatusSnapshot s = model.Snapshot();
  ASSERT_EQ(s.clocks.size(), 3u);
  EXPECT_EQ(s.clocks[0].state, ClockState::kOk);
  EXPECT_EQ(s.clocks[0].imported_last_cycle, 5);
  EXPECT_EQ(s.clocks[0].max_nsr, 105);
  EXPECT_EQ(s.clocks[0].last_success, kT0 + 2s);
  EXPECT_EQ(s.clocks[1].state, ClockState::kError);
  EXPECT_EQ(s.clocks[1].reason, "no_answer");
  EXPECT_EQ(s.clocks[1].last_error, "sem resposta");
  EXPECT_EQ(s.clocks[1].failed_in_row, 1);
  EXPECT_FALSE(s.clocks[1].last_success);
  EXPECT_EQ(s.clocks[2].state, ClockState::kMismatch);
  EXPECT_EQ(s.clocks[2].reason, ClockFailureName(ClockFailure::kSerialMismatch));
  ASSERT_TRUE(s.last_cycle);
  EXPECT_FALSE(s.last_cycle->ok);
  EXPECT_EQ(s.counters.cycles_errors, 1);
  EXPECT_FALSE(s.AllClocksOk());
  // The error count of 2 covers both the no-answer clock and the mismatched one; the 5 marks come
  // from clock 1.
  EXPECT_EQ(StatusSummary(s),
            "3 relógios, 0 sem comunicação, 2 com erro, 5 marcações na última coleta");
}

// Punches with a "data suspeita" are counted per clock across cycles, with
// the last one's date; a clock held by an NSR jump answers, so it is an
// error with the jump's words, never offline. Both reach the JSON and the
// page.
TEST(StatusModel, SuspectDatesAndAnNsrJumpAreShown) {
  StatusModel model(2, kT0);
  ClockOutcome odd = Live("1", 3, 3);
  odd.suspect_dates = 2;
  odd.last_suspect_date = "01/01/1999 08:00";
  ClockOutcome blocked = Dead("2", ClockFailure::kNsrJump);
  blocked.error = "bloqueado: salto de NSR de 7 para 90003";
  model.Apply(Cycle(0, {odd, blocked}));
  // Suspect dates add up across cycles (2 + 1 + 1 = 4), and the date of the latest cycle replaces
  // the earlier one.
  odd.suspect_dates = 1;
  odd.last_suspect_date = "31/12/2099 08:02";
  model.Apply(Cycle(1, {odd, blocked}));
  model.Apply(Cycle(2, {odd, blocked}));

  const StatusSnapshot s = model.Snapshot();
  ASSERT_EQ(s.clocks.size(), 2u);
  EXPECT_EQ(s.clocks[0].suspect_dates, 4);
  EXPECT_EQ(s.clocks[0].last_suspect_date, "31/12/2099 08:02");
  EXPECT_EQ(s.clocks[1].state, ClockState::kError) << "it answers: never offline";
  EXPECT_EQ(s.clocks[1].reason, "nsr_jump");

  const auto json = StatusToJson(s);
  EXPECT_EQ(json["clocks"][0]["suspect_dates"], 4);
  EXPECT_EQ(json["clocks"][0]["last_suspect_date"], "31/12/2099 08:02");
  EXPECT_EQ(StatusFromJson(json).clocks[0].suspect_dates, 4);
  EXPECT_EQ(StatusFromJson(json).clocks[0].last_suspect_date, "31/12/2099 08:02");
  const std::string page = RenderStatusPage(s);
  EXPECT_NE(page.find("data suspeita: 4 (última 31/12/2099 08:02)"), std::string::npos);
  EXPECT_NE(page.find("bloqueado: salto de NSR de 7 para 90003"), std::string::npos);
}

// A clock showing another certificate key answers: it is "mismatch", never
// "offline", and the change is told once however many cycles it lasts.
TEST(StatusModel, ChangedCertificateIsMismatchToldOnce) {
  StatusModel model(2, kT0);
  FakeServiceManager manager;
  test::RecordingLog log;
  int told = 0;
  for (int n = 0; n < 4; ++n) {
    const auto transitions = model.Apply(Cycle(n, {Dead("7", ClockFailure::kCertificateChanged)}));
    // A bool added to an int counts 1 for each certificate-changed transition.
    for (const auto& t : transitions) told += t.kind == ClockTransition::kCertificateChanged;
    // Reporting this kind writes no log line but raises one service-manager event.
    ReportTransitions(transitions, log, manager, "Pontalis");
    const ClockStatus c = model.Snapshot().clocks.at(0);
    EXPECT_EQ(c.state, ClockState::kMismatch);
    EXPECT_EQ(c.reason, "certificate_changed");
  }
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(log.lines.empty()) << "the key check logs its own line";
  ASSERT_EQ(manager.Events().size(), 1u);
  EXPECT_EQ(manager.Events()[0].second, "Relógio 7 (10.0.0.7): certificado do relógio mudou");
  // Accepted and collected, then changed again: told again.
  model.Apply(Cycle(5, {Live("7", 1, 1)}));
  const auto again = model.Apply(Cycle(6, {Dead("7", ClockFailure::kCertificateChanged)}));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].kind, ClockTransition::kCertificateChanged);
}

TEST(StatusModel, OfflineOnceAfterTheLimitAndBackOnceWhenItAnswers) {
  StatusModel model(3, kT0);
  std::vector<ClockTransition> all;
  for (int n = 0; n < 6; ++n) {
    // With a limit of 3, clock 2 turns offline in Cycle(2), the third failure. That is the only
    // transition in six cycles, while failed_in_row keeps counting up to 6.
    for (auto& t : model.Apply(Cycle(n, {Live("1", 1, n), Dead("2")}))) all.push_back(t);
  }
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].kind, ClockTransition::kWentOffline);
  EXPECT_EQ(all[0].clock.serial, "2");
  EXPECT_EQ(all[0].clock.failing_since, kT0);  // start of the first failed cycle
  EXPECT_EQ(model.Snapshot().clocks[1].state, ClockState::kOffline);
  EXPECT_EQ(model.Snapshot().clocks[1].failed_in_row, 6);

  // The first answer after going offline gives a single kCameBack, and the next good cycle gives
  // nothing.
  auto back = model.Apply(Cycle(6, {Live("1", 0, 6), Live("2", 7, 7)}));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].kind, ClockTransition::kCameBack);
  EXPECT_TRUE(model.Apply(Cycle(7, {Live("1", 0, 6), Live("2", 0, 7)})).empty());
  // Six cycles that imported 1 each, followed by two that imported 0, give a total of 6.
  EXPECT_EQ(model.Snapshot().clocks[0].imported_since_start, 6);
}

TEST(StatusModel, AlertLinesAndEventLog) {
  test::RecordingLog log;
  FakeServiceManager manager;
  StatusModel model(2, kT0);
  for (int n = 0; n < 4; ++n)
    ReportTransitions(model.Apply(Cycle(n, {Dead("7")})), log, manager, "Pontalis");
  ReportTransitions(model.Apply(Cycle(4, {Live("7", 0, 1)})), log, manager, "Pontalis");
  ReportTransitions(model.Apply(Cycle(5, {Live("7", 0, 1)})), log, manager, "Pontalis");
  // The time in the message is failing_since, the start of Cycle(0), shown as local hour and
  // minute.
  const std::string down = "Relógio 7 (10.0.0.7) sem comunicação desde " + LocalHourMinute(kT0);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].tipo, "Erro");
  EXPECT_EQ(log.lines[0].msg, down);
  EXPECT_EQ(log.lines[1].tipo, "Info");
  EXPECT_EQ(log.lines[1].msg, "Relógio 7 (10.0.0.7) voltou a comunicar");
  const auto events = manager.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, down);
}

TEST(StatusModel, ACycleWithoutAClockListKeepsTheClocks) {
  StatusModel model(3, kT0);
  model.Apply(Cycle(0, {Live("1", 1, 1)}));
  // A cycle that never connected has no clock list, so the model keeps the clocks it already
  // knows.
  CycleOutcome failed = Cycle(1, {});
  failed.connected = false;
  failed.collection.ok = false;
  model.Apply(failed);
  const StatusSnapshot s = model.Snapshot();
  ASSERT_EQ(s.clocks.size(), 1u);
  EXPECT_EQ(s.clocks[0].state, ClockState::kOk);
  EXPECT_FALSE(s.last_cycle->ok);
  // A clock list without the clock drops it: only active clocks are shown.
  model.Apply(Cycle(2, {}));
  EXPECT_TRUE(model.Snapshot().clocks.empty());
}

TEST(StatusModel, KeepsTheLastHundredFailedPushes) {
  StatusModel model(3, kT0);
  CycleOutcome o = Cycle(0, {});
  // 130 push failures in one cycle: the model keeps the newest 100, so N30 (130 − 100) is the
  // oldest kept, while the counter counts all 130.
  for (int i = 0; i < 130; ++i)
    o.push.failures.push_back({kT0, "N" + std::to_string(i), "1", "ip", "x"});
  model.Apply(o);
  const StatusSnapshot s = model.Snapshot();
  ASSERT_EQ(s.failed_pushes.size(), 100u);
  EXPECT_EQ(s.failed_pushes.front().nome, "N30");
  EXPECT_EQ(s.failed_pushes.back().nome, "N129");
  EXPECT_EQ(s.counters.push_failures, 130);
}

TEST(StatusModel, RestoredOfflineClockIsNotAnnouncedAgainButItsReturnIs) {
  StatusModel before(1, kT0);
  // With a limit of 1, clock 4 is offline after this single cycle.
  before.Apply(Cycle(0, {Dead("4")}));
  StatusModel after(1, kT0 + 1h);
  // The restored model starts from the saved offline state, so a further failure is not new and a
  // later answer is.
  after.Restore(before.Snapshot());
  EXPECT_TRUE(after.Apply(Cycle(100, {Dead("4")})).empty());
  const auto back = after.Apply(Cycle(101, {Live("4", 3, 3)}));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].kind, ClockTransition::kCameBack);
}

TEST(StatusModel, CollectNowMarksOneRunningCycle) {
  StatusModel model(3, kT0);
  // An empty result means a new running cycle was marked. A second call returns the start of the
  // cycle already running, and Apply clears the mark.
  EXPECT_FALSE(model.MarkCycleRunning(kT0 + 5s));
  EXPECT_EQ(model.MarkCycleRunning(kT0 + 6s), kT0 + 5s);
  model.Apply(Cycle(1, {}));
  EXPECT_FALSE(model.MarkCycleRunning(kT0 + 7s));
}

}  // namespace
}  // namespace pontalis::status
