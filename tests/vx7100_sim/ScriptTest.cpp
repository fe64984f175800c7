// The scripted hostile clock as a raw client sees it: the behaviours given by
// their text, as the shell tool's --hostile takes them.
#include <gtest/gtest.h>

#include "RawClient.h"
#include "Simulator.h"

namespace vxsim_test {
namespace {

TEST(HostileScript, TextsNameTheirBehaviours) {
  for (const char* good :
       {"junk:200", "junk:5:7", "cut:11:9", "cut:1504:12:1", "oversize:11", "oversize:50:3000",
        "duplicate:2", "drop:0", "swap:1:2", "repeat-batch"}) {
    EXPECT_TRUE(vxsim::hostile::Parse(good)) << good;
  }
  for (const char* bad : {"", "junk", "junk:x", "junk:1:2:3", "cut:11", "swap:1", "drop:-1",
                          "repeat-batch:1", "noise:3", "junk:9999999999"}) {
    EXPECT_FALSE(vxsim::hostile::Parse(bad)) << bad;
  }
}

TEST(HostileScript, JunkComesFirstAndNeverCarriesTheReplyId) {
  vxsim::Simulator sim;
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());
  sim.SetScript(*vxsim::hostile::Parse("junk:20:3"));
  client.Send(vxsim::CMD_LER_OPCAO, Bytes("MAC"));
  const uint16_t reply_id = client.reply_counter;
  size_t junk = 0;
  for (;;) {
    const auto p = client.Receive(500);
    ASSERT_TRUE(p);
    if (p->size >= vxsim::kHeaderSize && p->reply_id == reply_id) {
      EXPECT_EQ(p->code, vxsim::RESP_OK);
      break;
    }
    ++junk;
  }
  EXPECT_EQ(junk, 20u);
}

TEST(HostileScript, CutAndRepeatedBatchAsScripted) {
  vxsim::Simulator sim;
  sim.GeneratePunches(10);
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());
  sim.SetScript(vxsim::hostile::Combine(
      {*vxsim::hostile::Parse("cut:11:9"), *vxsim::hostile::Parse("repeat-batch")}));
  const auto option = client.Exchange(vxsim::CMD_LER_OPCAO, Bytes("MAC"));
  ASSERT_TRUE(option);
  EXPECT_EQ(option->size, 9u);
  // Asked from NSR 6 on, the clock serves all 10 punches again.
  const auto batch = client.ReadBatch(53, 6);
  ASSERT_TRUE(batch.ok);
  EXPECT_EQ(batch.stream.size(), 4u + 10u * 21u);
}

}  // namespace
}  // namespace vxsim_test
