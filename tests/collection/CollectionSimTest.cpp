// Whole collection steps over clocks of every family at once: VX7100
// simulators over UDP, iDClass simulators over HTTPS, VX7100-IN clocks
// through the stand-in SDK, with dead clocks among them and one clock that
// stops answering in the middle of its export, into a SQLite file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "CollectionRig.h"
#include "IdClassSimulator.h"
#include "Simulator.h"

namespace pontalis::test {
namespace {

using testing::ElementsAreArray;

std::vector<std::int64_t> OneTo(std::int64_t n) {
  std::vector<std::int64_t> v(static_cast<std::size_t>(n));
  std::iota(v.begin(), v.end(), 1);
  return v;
}

// The serial numbers of the clock query, in its order.
std::vector<std::string> QueriedSerials(CollectionRig& rig) {
  std::vector<std::string> serials;
  db::Query& query = rig.dm.sqlEquipamentosAtivos;
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) {
    serials.push_back(query.FieldByName("NUMERO_SERIE").AsString());
  }
  query.Close();
  return serials;
}

// Index of the first log line that contains `text`; the line count if none.
std::size_t LineOf(const std::vector<std::string>& lines, const std::string& text) {
  const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  });
  return static_cast<std::size_t>(it - lines.begin());
}

// The clocks of a site: live ones of every family, dead ones, and one that
// goes silent after the first packets of its punch table.
class Site {
 public:
  explicit Site(CollectionRig& rig) : rig_(rig) {
    for (int i = 0; i < 3; ++i) {
      vxsim::Config config;
      config.serial_number = "VX-LIVE-" + std::to_string(i);
      auto sim = std::make_unique<vxsim::Simulator>(config);
      sim->GenerateUsers(5);
      sim->GeneratePunches(kVxPunches[i]);
      rig.AddClock(1, config.serial_number, "127.0.0.1", std::to_string(sim->Start()));
      live_vx.push_back(std::move(sim));
      if (i == 0) AddDeadClocks();  // dead clocks between the live ones
    }
    // Each clock reports a serial number with the digits of its row.
    idsim::IdClassSimulator::Options afd1510, afd671;
    afd1510.serial = "00000000000001510";
    afd671.serial = "00000000000000671";
    afd671.afd671 = true;
    id1510 = std::make_unique<idsim::IdClassSimulator>(afd1510);
    id671 = std::make_unique<idsim::IdClassSimulator>(afd671);
    for (int i = 0; i < kIdPunches; ++i) {
      id1510->AddPunch(idsim::DateTime{2024, 6, 20, 7, i}, 12034567899);
      id671->AddPunch(idsim::DateTime{2024, 6, 21, 8, i}, 0, 12345678909);
    }
    rig.AddClock(3, "ID-1510", id1510->Address(), "443");
    rig.AddClock(2, "IN-0001", "10.0.0.7", "4370");

    vxsim::Config config;
    config.serial_number = "VX-HALF";
    halfway = std::make_unique<vxsim::Simulator>(config);
    halfway->GenerateUsers(5);
    halfway->GeneratePunches(kHalfwayPunches);
    vxsim::FaultRule rule;
    rule.action = vxsim::FaultAction::kSilentMidBatch;
    rule.data_packets = 2;
    halfway->AddFault(rule);
    rig.AddClock(1, "VX-HALF", "127.0.0.1", std::to_string(halfway->Start()));

    rig.AddClock(4, "ID-0671", id671->Address(), "443");
    // The stand-in SDK plays one clock for every address: both rows carry
    // the digits of the serial number it reports.
    rig.AddClock(2, "IN-B-01", "10.0.0.8", "4370");
    rig.sdk->serial_number = "IN-0001";
    rig.sdk->punches = {{"7", "012034567899", 2024, 5, 22, 9, 15, 30},
                        {"8", "013045678903", 2024, 5, 22, 9, 16, 0}};
  }

  static constexpr std::int64_t kVxPunches[3] = {400, 1, 60};
  static constexpr int kIdPunches = 30;
  static constexpr std::int64_t kHalfwayPunches = 3000;
  static constexpr const char* kLive[] = {"VX-LIVE-0", "VX-LIVE-1", "VX-LIVE-2", "ID-1510",
                                          "ID-0671",   "IN-0001",   "IN-B-01"};
  static constexpr const char* kDead[] = {"VX-DEAD-0", "VX-DEAD-1", "ID-MUTE", "ID-REFUSE"};

  std::vector<std::unique_ptr<vxsim::Simulator>> live_vx, dead_vx;
  std::unique_ptr<vxsim::Simulator> halfway;
  std::unique_ptr<idsim::IdClassSimulator> id1510, id671;
  MuteListener mute;

 private:
  void AddDeadClocks() {
    for (int i = 0; i < 2; ++i) {
      vxsim::Config config;
      config.serial_number = "VX-DEAD-" + std::to_string(i);
      auto sim = std::make_unique<vxsim::Simulator>(config);
      sim->AddFault(vxsim::FaultRule{});  // every request ignored
      rig_.AddClock(1, config.serial_number, "127.0.0.1", std::to_string(sim->Start()));
      dead_vx.push_back(std::move(sim));
    }
    rig_.AddClock(3, "ID-MUTE", mute.Address(), "443");
    rig_.AddClock(4, "ID-REFUSE", "127.0.0.1:" + std::to_string(RefusingPort()), "443");
  }

  CollectionRig& rig_;
};

std::map<std::string, std::int64_t> Expected(const Site& site, bool halfway_done) {
  std::map<std::string, std::int64_t> counts;
  for (int i = 0; i < 3; ++i) counts["VX-LIVE-" + std::to_string(i)] = Site::kVxPunches[i];
  counts["ID-1510"] = counts["ID-0671"] = Site::kIdPunches;
  counts["IN-0001"] = counts["IN-B-01"] = 2;
  if (halfway_done) counts["VX-HALF"] = Site::kHalfwayPunches;
  (void)site;
  return counts;
}

class CollectionSim : public testing::TestWithParam<int> {};

TEST_P(CollectionSim, EveryLiveClockIsStoredOnceUnderItsOwnSerialNumber) {
  CollectionRig rig(GetParam());
  Site site(rig);

  const CollectionOutcome first = rig.dm.SincronizarRegistroPto();

  EXPECT_EQ(rig.CountBySerial(), Expected(site, false));
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(rig.Nsrs("VX-LIVE-" + std::to_string(i)),
                ElementsAreArray(OneTo(Site::kVxPunches[i])));
  }
  EXPECT_EQ(rig.Doubles(), 0);

  // The outcome lists the clocks in the order of the clock query.
  const std::vector<std::string> queried = QueriedSerials(rig);
  ASSERT_TRUE(first.ok) << first.error;
  std::vector<std::string> reported;
  for (const ClockOutcome& clock : first.clocks) {
    reported.push_back(clock.numero_serie);
    const bool live = std::find(std::begin(Site::kLive), std::end(Site::kLive),
                                clock.numero_serie) != std::end(Site::kLive);
    EXPECT_EQ(clock.collected, live) << clock.numero_serie;
    EXPECT_EQ(clock.failure == ClockFailure::kNone, live) << clock.numero_serie;
  }
  EXPECT_EQ(reported, queried);

  // Next cycle: the clock that went silent answers again and one live clock
  // has a new punch; nothing stored is stored again.
  site.halfway->ClearFaults();
  site.live_vx[1]->AddPunch("12034567899");
  rig.dm.SincronizarRegistroPto();

  auto expected = Expected(site, true);
  expected["VX-LIVE-1"] += 1;
  EXPECT_EQ(rig.CountBySerial(), expected);
  EXPECT_THAT(rig.Nsrs("VX-HALF"), ElementsAreArray(OneTo(Site::kHalfwayPunches)));
  EXPECT_EQ(rig.Doubles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, CollectionSim, testing::Values(1, 4),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Workers";
                         });

TEST(CollectionSimOrder, ParallelWorkersStoreLiveClocksWhileAMuteClockIsWaited) {
  CollectionRig rig(4);
  MuteListener mute;
  rig.AddClock(3, "ID-MUTE", mute.Address(), "443");
  vxsim::Config config;
  config.serial_number = "VX-LIVE";
  vxsim::Simulator live(config);
  live.GenerateUsers(5);
  live.GeneratePunches(200);
  rig.AddClock(1, "VX-LIVE", "127.0.0.1", std::to_string(live.Start()));

  rig.dm.SincronizarRegistroPto();

  const std::vector<std::string> lines = rig.log.Lines();
  const std::size_t live_started = LineOf(lines, "série:  VX-LIVE");
  const std::size_t mute_failed = LineOf(lines, "Número de Série: ID-MUTE");
  ASSERT_LT(live_started, lines.size());
  ASSERT_LT(mute_failed, lines.size());
  EXPECT_LT(live_started, mute_failed) << "the live clock waited for the mute one";
  EXPECT_EQ(rig.CountBySerial()["VX-LIVE"], 200);
}

// Clocks known not to answer (from the status saved before a restart) start
// after the live one, even when they come first in the clock query and
// would take every worker.
TEST(CollectionSimOrder, ClocksRememberedAsSilentStartAfterTheLiveOne) {
  CollectionRig rig(2);
  MuteListener mute_1, mute_2;
  rig.AddClock(3, "ID-MUTE-1", mute_1.Address(), "443");
  rig.AddClock(3, "ID-MUTE-2", mute_2.Address(), "443");
  vxsim::Config config;
  config.serial_number = "VX-LIVE";
  vxsim::Simulator live(config);
  live.GeneratePunches(20);
  rig.AddClock(1, "VX-LIVE", "127.0.0.1", std::to_string(live.Start()));
  rig.dm.LembraSemResposta("ID-MUTE-1", mute_1.Address());
  rig.dm.LembraSemResposta("ID-MUTE-2", mute_2.Address());

  rig.dm.SincronizarRegistroPto();

  const std::vector<std::string> lines = rig.log.Lines();
  const std::size_t live_started = LineOf(lines, "série:  VX-LIVE");
  ASSERT_LT(live_started, lines.size());
  for (const char* mute : {"Número de Série: ID-MUTE-1", "Número de Série: ID-MUTE-2"}) {
    const std::size_t failed = LineOf(lines, mute);
    ASSERT_LT(failed, lines.size()) << mute;
    EXPECT_LT(live_started, failed) << "the live clock waited for " << mute;
  }
  EXPECT_EQ(rig.CountBySerial()["VX-LIVE"], 20);
}

TEST(CollectionSimOrder, OneWorkerLogsClockAfterClockInQueryOrder) {
  CollectionRig rig(1);
  Site site(rig);
  rig.dm.SincronizarRegistroPto();

  // Each line that names a clock belongs to the block of that clock, and the
  // blocks follow the clock query.
  const std::vector<std::string> queried = QueriedSerials(rig);
  std::vector<std::string> named;  // serial number of each line that names one
  for (const std::string& line : rig.log.Lines()) {
    for (const std::string& serie : queried) {
      const auto at = line.find(serie);
      // "VX-LIVE-1" must not match inside "VX-LIVE-10".
      if (at != std::string::npos &&
          (at + serie.size() == line.size() ||
           !std::isalnum(static_cast<unsigned char>(line[at + serie.size()])))) {
        if (named.empty() || named.back() != serie) named.push_back(serie);
        break;
      }
    }
  }
  EXPECT_EQ(named, queried);
}

}  // namespace
}  // namespace pontalis::test
