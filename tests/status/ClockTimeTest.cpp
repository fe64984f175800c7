// Clock time of the VX7100-IN clocks through the SDK stand-in, and the
// families that cannot tell their time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Databases.h"
#include "PostgresServer.h"
#include "TestDirs.h"
#include "drivers/ClockTime.h"
#include "drivers/Vx7100InStandIn.h"
#include "status/ClockTimeKeeper.h"
#include "status/AuditTexts.h"
#include "status/TimeSync.h"
#include "sync/db/ClockLock.h"

namespace pontalis {
namespace {

// Gtest builds a fresh fixture for each test, so the calls, flags and offsets put into state_ by
// one test never reach another.
class ClockTimeIn : public testing::Test {
 protected:
  ClockTime Make() {
    // The factory is bound to state_, so a test steers connection, time calls and offset through
    // state_ and reads back the calls that ClockTime made.
    return ClockTime(log_, Vexor7100TimeFunctions{}, Vx7100InStandIn::Factory(state_), "");
  }
  test::RecordingLog log_;
  std::shared_ptr<Vx7100InStandInState> state_ = std::make_shared<Vx7100InStandInState>();
  ClockTarget in_{"VX7100-IN", "IN01", "10.0.0.5", "4370"};
};

TEST_F(ClockTimeIn, ReadsDriftAndSetsTheClock) {
  // The drift read must equal the offset set here, within 2 s to allow for the time the calls
  // themselves take.
  state_->clock_offset_s = -3725;
  ClockTime clock_time = Make();
  const ClockTimeResult read = clock_time.ReadDrift(in_);
  ASSERT_EQ(read.kind, ClockTimeResult::kDone) << read.error;
  EXPECT_NEAR(read.drift_seconds, -3725, 2);
  EXPECT_EQ(clock_time.SetToServerTime(in_).kind, ClockTimeResult::kDone);
  // Setting the clock brings the offset in state_ to within 2 s of zero.
  EXPECT_LE(std::llabs(state_->clock_offset_s), 2);
  EXPECT_NE(std::find(state_->calls.begin(), state_->calls.end(), "Connect_Net(10.0.0.5,4370)"),
            state_->calls.end());
  // The last recorded call is Disconnect() and no live objects remain, so the reading and the
  // setting each release what they opened.
  EXPECT_EQ(state_->calls.back(), "Disconnect()");
  EXPECT_EQ(state_->live_objects, 0);
}

TEST_F(ClockTimeIn, FailuresAndUnsupportedFamilies) {
  ClockTime clock_time = Make();
  // Each failure is switched on by itself so that each kFailed comes from that one cause: first
  // the time calls, then the connection, then a porta of "x".
  state_->time_ok = false;
  EXPECT_EQ(clock_time.ReadDrift(in_).kind, ClockTimeResult::kFailed);
  EXPECT_EQ(clock_time.SetToServerTime(in_).kind, ClockTimeResult::kFailed);
  state_->time_ok = true;
  state_->connect_ok = false;
  EXPECT_EQ(clock_time.ReadDrift(in_).kind, ClockTimeResult::kFailed);
  ClockTarget bad_port = in_;
  bad_port.porta = "x";
  EXPECT_EQ(clock_time.ReadDrift(bad_port).kind, ClockTimeResult::kFailed);
  // No device library bound: a VX7100 fails, it does not crash.
  EXPECT_EQ(clock_time.ReadDrift({"VX7100", "1", "10.0.0.1", "1001"}).kind,
            ClockTimeResult::kFailed);
  // Families without time functions answer kUnsupported, not kFailed, for reading and setting
  // alike.
  for (const char* model : {"IDCLASS", "IDCLASS671", "OUTRO"}) {
    EXPECT_EQ(clock_time.ReadDrift({model, "2", "10.0.0.2", "443"}).kind,
              ClockTimeResult::kUnsupported);
    EXPECT_EQ(clock_time.SetToServerTime({model, "2", "10.0.0.2", "443"}).kind,
              ClockTimeResult::kUnsupported);
  }
}

TEST_F(ClockTimeIn, SyncReportNamesEachClock) {
  state_->clock_offset_s = 1209;
  ClockTime clock_time = Make();
  const std::vector<ClockTarget> clocks = {in_, {"IDCLASS", "ID01", "10.0.0.9", "443"}};
  // Given the serial IN01, only that clock is handled: the IDCLASS clock is left out of the
  // report, and the single log line names the clock and its address.
  auto report = status::SyncClockTimes(clock_time, clocks, std::string("IN01"), log_);
  EXPECT_EQ(report["ok"], true);
  ASSERT_EQ(report["clocks"].size(), 1u);
  EXPECT_EQ(report["clocks"][0]["result"], "set");
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0].msg, "Relógio IN01 (10.0.0.5) acertado para a hora do servidor");

  // With no serial, every target is tried, and the unsupported IDCLASS entry alone makes ok false.
  report = status::SyncClockTimes(clock_time, clocks, std::nullopt, log_);
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(report["clocks"][1]["result"], "não suportado");
  // A serial that matches no target gives an empty clock list and ok false.
  report = status::SyncClockTimes(clock_time, clocks, std::string("NADA"), log_);
  EXPECT_EQ(report["ok"], false);
  EXPECT_TRUE(report["clocks"].empty());
}

// Only a clock beyond SYNC_TIME_MIN_S is set (each setting writes a record
// into the clock's AFD), its drift is read again at once, and a dry run sets
// nothing.
TEST_F(ClockTimeIn, SetsOnlyClocksBeyondTheLimitAndReadsThemAgain) {
  ClockTime clock_time = Make();
  // state_->calls keeps growing through the whole test, so each check of sets() compares against
  // the running total.
  const auto sets = [this] {
    return std::count_if(state_->calls.begin(), state_->calls.end(),
                         [](const std::string& c) { return c.starts_with("SetDeviceTime"); });
  };
  status::TimeSyncOptions options;
  // With a limit of 2 s, an offset of 0 counts as up to date and 1209 s as beyond the limit.
  options.min_drift_s = 2;

  state_->clock_offset_s = 0;
  auto report = status::SyncClockTimes(clock_time, {in_}, std::nullopt, log_, options);
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["clocks"][0]["result"], "em dia");
  EXPECT_EQ(sets(), 0);

  state_->clock_offset_s = 1209;
  // The dry run reports the drift it read but makes no SetDeviceTime call and leaves the offset at
  // 1209.
  options.dry_run = true;
  report = status::SyncClockTimes(clock_time, {in_}, std::nullopt, log_, options);
  EXPECT_EQ(report["dry_run"], true);
  EXPECT_EQ(report["clocks"][0]["result"], "seria acertado");
  EXPECT_NEAR(report["clocks"][0]["drift_before_s"].get<long long>(), 1209, 1);
  EXPECT_EQ(sets(), 0);
  EXPECT_EQ(state_->clock_offset_s, 1209);

  options.dry_run = false;
  report = status::SyncClockTimes(clock_time, {in_}, std::nullopt, log_, options);
  ASSERT_EQ(report["clocks"][0]["result"], "set");
  EXPECT_EQ(sets(), 1);
  EXPECT_NEAR(report["clocks"][0]["drift_before_s"].get<long long>(), 1209, 1);
  // drift_after_s comes from a second reading taken right after the setting, so a successful set
  // shows at most 1 s here.
  EXPECT_LE(std::llabs(report["clocks"][0]["drift_after_s"].get<long long>()), 1);
  // The one clock that was set yields exactly one audit text, which gives the time both before and
  // after.
  const auto texts = status::TimeSetAuditTexts(report);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("hora do relógio antes"), std::string::npos);
  EXPECT_NE(texts[0].find("depois"), std::string::npos);

  // A clock that does not answer is said to be so, and is not set.
  state_->connect_ok = false;
  report = status::SyncClockTimes(clock_time, {in_}, std::nullopt, log_, options);
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(report["clocks"][0]["result"], "sem comunicação");
  // The count stays at the 1 from the earlier setting, so a clock that does not answer is never
  // set.
  EXPECT_EQ(sets(), 1);
}

}  // namespace
}  // namespace pontalis

namespace pontalis::status {
namespace {

ClockOutcome InOutcome(const std::string& serial, ClockFailure failure) {
  ClockOutcome c;
  c.modelo = "VX7100-IN";
  c.numero_serie = serial;
  c.endereco_ip = "10.0.0." + serial.substr(2);
  c.collected = failure == ClockFailure::kNone;
  c.failure = failure;
  return c;
}

// The hourly reading talks to a clock only under its lock, and never to a
// clock that another instance serves.
TEST(ClockTimeKeeperLocks, ReadsOnlyItsOwnClocksUnderTheirLocks) {
  const std::string odbc = test::SharedPostgres().OdbcConnectionString();
  test::RecordingLog log;
  auto state = std::make_shared<Vx7100InStandInState>();
  ClockTime clock_time(log, Vexor7100TimeFunctions{}, Vx7100InStandIn::Factory(state), "");
  const TimePoint t0 = std::chrono::system_clock::now();
  StatusModel model(3, t0);
  CycleOutcome cycle;
  cycle.started = t0;
  cycle.ended = t0;
  cycle.connected = true;
  cycle.collection.clocks = {InOutcome("IN01", ClockFailure::kNone),
                             InOutcome("IN02", ClockFailure::kNotServedHere)};
  // After this cycle IN01 is collected and IN02 is marked kNotServedHere, so IN01 is the keeper's
  // only clock of its own.
  model.Apply(cycle);
  const std::vector<ClockTarget> targets = {{"VX7100-IN", "IN01", "10.0.0.01", "4370"},
                                            {"VX7100-IN", "IN02", "10.0.0.02", "4370"}};
  // Targets and locks come through callbacks; each ClockLocks uses the shared Postgres under the
  // name "aqui", while the competing instance below uses "outra".
  ClockTimeKeeper keeper(
      clock_time, model, log, 0, [&] { return targets; },
      [&] {
        return std::make_unique<db::ClockLocks>(db::Dialect::PostgreSql, odbc, "aqui", 30, 10);
      });
  auto connects = [&] {
    return std::count_if(state->calls.begin(), state->calls.end(),
                         [](const std::string& c) { return c.rfind("Connect_Net(", 0) == 0; });
  };

  db::ClockLocks other(db::Dialect::PostgreSql, odbc, "outra", 30, 10);
  // While other holds IN01's lease, AfterCycle still returns true but opens no connection.
  db::ClockLockTry held = other.Try("IN01");
  ASSERT_TRUE(held.lease);
  EXPECT_TRUE(keeper.AfterCycle(t0));
  EXPECT_EQ(connects(), 0) << "IN01 is being served by another instance right now";

  // Once the lease is released and the time has moved on by kEvery, the keeper runs again,
  // connects exactly once, to IN01, and stores a drift in the model's first clock.
  held.lease.reset();
  EXPECT_TRUE(keeper.AfterCycle(t0 + ClockTimeKeeper::kEvery));
  EXPECT_EQ(connects(), 1);
  EXPECT_NE(std::find(state->calls.begin(), state->calls.end(), "Connect_Net(10.0.0.01,4370)"),
            state->calls.end());
  EXPECT_TRUE(model.Snapshot().clocks.at(0).drift_seconds.has_value());
}

}  // namespace
}  // namespace pontalis::status
