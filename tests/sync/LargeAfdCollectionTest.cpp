// The first collection of an iDClass clock used for years: two million
// records in one AFD answer, collected into SQLite in one cycle.
#include <gtest/gtest.h>

#include "IdClassSimulator.h"
#include "SyncRig.h"

namespace pontalis::test {
namespace {

TEST(LargeAfdCollection, TwoMillionRecordsInOneCycle) {
  constexpr std::int64_t kPunches = 2'000'000;
  SyncRig rig;
  AddModels(rig);
  idsim::IdClassSimulator clock;
  clock.AddPunches(kPunches, idsim::DateTime{2024, 1, 3, 0, 0}, 10000000000);
  AddClock(rig, 3, "00014003750000001", clock.Address(), "443");

  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();

  EXPECT_TRUE(outcome.ok) << outcome.error;
  ASSERT_EQ(outcome.clocks.size(), 1u);
  EXPECT_TRUE(outcome.clocks[0].collected) << outcome.clocks[0].error;
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), kPunches);
  const db::ResultSet max = rig.Sql("SELECT MAX(NSR) FROM REP_MOVIMENTACAO");
  EXPECT_EQ(max.rows.at(0).at(0).AsInteger(), 2 + kPunches);
  EXPECT_TRUE(rig.LinesStartingWith("Erro ao Exportar").empty());
}

}  // namespace
}  // namespace pontalis::test
