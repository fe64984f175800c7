// Batch transfer of the simulated clock's tables: framing, NSR ranges,
// packet and single-buffer modes, and the AFD records that commands leave.
#include <gtest/gtest.h>

#include "RawClient.h"
#include "Simulator.h"

namespace vxsim_test {
namespace {

using vxsim::Simulator;

constexpr uint16_t kPunches = 53;
// A punch record: 32-bit time at offset 0, 32-bit NSR at 4, the PIS text from 8 and a zero byte at
// 19.
constexpr size_t kPunchSize = 21;

// NSRs of the punch records of a stream (4 leading bytes, then 21-byte
// records with the NSR at offset 4).
std::vector<uint32_t> PunchNsrs(const std::vector<uint8_t>& stream) {
  std::vector<uint32_t> nsrs;
  // Only whole records are read; a stream holding just the 4-byte count gives no NSRs.
  for (size_t at = 4; at + kPunchSize <= stream.size(); at += kPunchSize) {
    nsrs.push_back(Le32(stream, at + 4));
  }
  return nsrs;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> v;
  // Both ends are included; first greater than last gives an empty list.
  for (uint32_t n = first; n <= last; ++n) v.push_back(n);
  return v;
}

TEST(SimulatorBatch, HundredPunchesComeAsThreeDataPacketsBetweenPrepareAndOk) {
  Simulator sim;
  // Record i carries time 1000 + i and NSR i + 1.
  for (int i = 0; i < 100; ++i) sim.AddPunch("12345678901", 1000u + i);
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());

  const auto batch = client.ReadBatch(kPunches, 0);
  ASSERT_TRUE(batch.ok);
  EXPECT_TRUE(batch.packet_mode);
  // 4 count bytes plus 100 records of 21 bytes is 2104.
  EXPECT_EQ(batch.announced, 4u + 100 * kPunchSize);
  const std::vector<uint16_t> codes = {vxsim::RESP_PREPARAR_DADOS, vxsim::RESP_DADOS,
                                       vxsim::RESP_DADOS, vxsim::RESP_DADOS, vxsim::RESP_OK};
  EXPECT_EQ(batch.codes, codes);
  ASSERT_EQ(batch.stream.size(), batch.announced);
  EXPECT_EQ(Le32(batch.stream, 0), 100u);
  EXPECT_EQ(PunchNsrs(batch.stream), Range(1, 100));
  // Record 49 straddles byte 1024 of the stream; its fields read whole.
  const size_t r49 = 4 + 48 * kPunchSize;
  EXPECT_EQ(Le32(batch.stream, r49), 1048u);
  EXPECT_EQ(std::string(batch.stream.begin() + r49 + 8, batch.stream.begin() + r49 + 19),
            "12345678901");
  EXPECT_EQ(batch.stream[r49 + 19], 0);

  // Data packets are full 1024-byte buffers but the last.
  std::vector<size_t> sizes;
  for (const auto& e : sim.Traffic()) {
    if (e.direction == vxsim::Direction::kSent && e.header.command == vxsim::RESP_DADOS) {
      sizes.push_back(e.bytes.size());
    }
  }
  // The 2104 data bytes split as 1024, 1024 and 56, each with an 8-byte header: 1032, 1032 and 64.
  EXPECT_EQ(sizes, (std::vector<size_t>{1032, 1032, 8 + 2104 - 2048}));
}

TEST(SimulatorBatch, AfdBatchStartsAtTheRequestedNsrAndHoldsAtMost5000Records) {
  Simulator sim;
  sim.GeneratePunches(12000);
  RawClient client(sim.Start());

  struct Case {
    uint32_t from;
    uint32_t first;
    uint32_t last;
  };
  // From 0 reads as from 1; a batch stops after 5000 records or at the last NSR, so reading on
  // means asking again from last + 1.
  const Case cases[] = {{0, 1, 5000},
                        {1, 1, 5000},
                        {5001, 5001, 10000},
                        {10001, 10001, 12000},
                        {11999, 11999, 12000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // Each case opens and closes its own session on the one connection.
    ASSERT_TRUE(client.Open());
    const auto batch = client.ReadBatch(kPunches, c.from);
    ASSERT_TRUE(batch.ok);
    EXPECT_EQ(PunchNsrs(batch.stream), Range(c.first, c.last));
    EXPECT_TRUE(client.Close());
  }
  ASSERT_TRUE(client.Open());
  // Asking past the last NSR is not an error: the batch succeeds with no records.
  const auto beyond = client.ReadBatch(kPunches, 12001);
  ASSERT_TRUE(beyond.ok);
  EXPECT_TRUE(PunchNsrs(beyond.stream).empty());
}

TEST(SimulatorBatch, SmallDataComeInOneBufferUnlessPacketModeIsSet) {
  struct Case {
    const char* name;
    vxsim::BatchMode mode;
    int punches;
    bool packet_mode;
  };
  // Auto mode switches at the buffer size: 48 punches make 4 + 48 × 21 = 1012 bytes, within 1024,
  // while 49 make 1033; packet mode forces packets even for an empty table's 4 bytes.
  const Case cases[] = {
      {"empty table, auto", vxsim::BatchMode::kAuto, 0, false},
      {"three punches, auto", vxsim::BatchMode::kAuto, 3, false},
      {"48 punches fill 1012 bytes, auto", vxsim::BatchMode::kAuto, 48, false},
      {"49 punches exceed one buffer, auto", vxsim::BatchMode::kAuto, 49, true},
      {"empty table, packet", vxsim::BatchMode::kPacket, 0, true},
      {"three punches, packet", vxsim::BatchMode::kPacket, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vxsim::Config config;
    config.batch_mode = c.mode;
    Simulator sim(config);
    sim.GeneratePunches(static_cast<size_t>(c.punches));
    RawClient client(sim.Start());
    ASSERT_TRUE(client.Open());
    const auto batch = client.ReadBatch(kPunches, 1);
    ASSERT_TRUE(batch.ok);
    EXPECT_EQ(batch.packet_mode, c.packet_mode);
    // Only the single-buffer reply has a fixed code list: one data packet, no prepare or OK around
    // it.
    if (!c.packet_mode) {
      EXPECT_EQ(batch.codes, std::vector<uint16_t>{vxsim::RESP_DADOS});
    }
    EXPECT_EQ(batch.stream.size(), 4u + kPunchSize * static_cast<size_t>(c.punches));
    EXPECT_EQ(PunchNsrs(batch.stream).size(), static_cast<size_t>(c.punches));
  }
}

TEST(SimulatorBatch, ListTablesCarryUsersExtensionsAndTemplates) {
  Simulator sim;
  vxsim::UserSpec ana{"12011122233", "ANA", "11144477735", "1234", 77, true};
  vxsim::UserSpec bia{"12011122234", "BIA", "", "", 0, false};
  ASSERT_EQ(sim.AddUser(ana), 1);
  ASSERT_EQ(sim.AddUser(bia), 2);
  ASSERT_TRUE(sim.AddTemplate(2, 6, {0xAA, 0xBB, 0xCC}));
  ASSERT_TRUE(sim.AddTemplate(1, 3, {}));
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());

  const auto users = client.ReadBatch(5, 0);
  // Users table 5 has 92-byte records: 16-bit number at 0, privilege byte at 2, the text 1234 at
  // 3, name at 11, the value 77 as 32 bits at 64, and the user number as text at 68 ended by a
  // zero byte.
  ASSERT_TRUE(users.ok);
  ASSERT_EQ(users.stream.size(), 4u + 2 * 92);
  const size_t u1 = 4;
  EXPECT_EQ(Le16(users.stream, u1), 1);
  EXPECT_EQ(users.stream[u1 + 2], 4);  // administrator
  EXPECT_EQ(std::string(users.stream.begin() + u1 + 3, users.stream.begin() + u1 + 7), "1234");
  EXPECT_EQ(std::string(users.stream.begin() + u1 + 11, users.stream.begin() + u1 + 14), "ANA");
  EXPECT_EQ(Le32(users.stream, u1 + 64), 77u);
  EXPECT_EQ(users.stream[u1 + 68], '1');
  EXPECT_EQ(users.stream[u1 + 69], 0);
  EXPECT_EQ(Le16(users.stream, u1 + 92), 2);

  // Extensions table 31 has 32-byte records: user number at 0, PIS at 2 and the second
  // eleven-digit field at 15.
  const auto extensions = client.ReadBatch(31, 0);
  ASSERT_TRUE(extensions.ok);
  ASSERT_EQ(extensions.stream.size(), 4u + 2 * 32);
  EXPECT_EQ(Le16(extensions.stream, 4), 1);
  EXPECT_EQ(std::string(extensions.stream.begin() + 6, extensions.stream.begin() + 17),
            "12011122233");
  EXPECT_EQ(std::string(extensions.stream.begin() + 19, extensions.stream.begin() + 30),
            "11144477735");
  EXPECT_EQ(Le16(extensions.stream, 36), 2);

  // Templates in (user, finger) order; each record's size field counts its
  // own 6 header bytes.
  const auto templates = client.ReadBatch(2, 0);
  ASSERT_TRUE(templates.ok);
  const std::vector<uint8_t> expected = {2, 0, 0, 0,                           // count
                                         6, 0, 1, 0, 3, 0,                     // user 1
                                         9, 0, 2, 0, 6, 0, 0xAA, 0xBB, 0xCC};  // user 2
  // Sizes 6 and 9 are the 6 header bytes plus 0 and 3 template bytes; user 1 comes first though
  // its template was added second.
  EXPECT_EQ(templates.stream, expected);
}

TEST(SimulatorBatch, OverrideStreamIsServedVerbatim) {
  Simulator sim;
  sim.GeneratePunches(5);
  std::vector<uint8_t> odd(1500, 0x41);
  // The override replaces the whole stream, count included, so 1500 bytes that are not whole
  // records come back unchanged.
  sim.SetTableOverride(kPunches, odd);
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());
  const auto batch = client.ReadBatch(kPunches, 0);
  ASSERT_TRUE(batch.ok);
  EXPECT_EQ(batch.stream, odd);
  sim.ClearTableOverrides();
  // Cleared, the real table again gives 4 + 5 × 21 = 109 bytes.
  EXPECT_EQ(client.ReadBatch(kPunches, 0).stream.size(), 4u + 5 * kPunchSize);
}

TEST(SimulatorBatch, BadBatchRequestsAreRefused) {
  Simulator sim;
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());
  std::vector<uint8_t> range(8, 0);
  PutLe32(range, 4, 4);
  auto reply = client.Exchange(vxsim::CMD_LER_LOTE, range);
  ASSERT_TRUE(reply);
  // A read before any prepare is refused whatever range it names.
  EXPECT_EQ(reply->code, vxsim::RESP_ERRO);  // nothing prepared

  // A prepare request is 15 bytes: a byte at 0 that must be 0, a 16-bit field at 1 that must be 7,
  // and the table at 3; each refused request changes one of the three.
  auto request = [](uint16_t table, uint8_t first, uint16_t seven) {
    std::vector<uint8_t> r(15, 0);
    r[0] = first;
    PutLe16(r, 1, seven);
    PutLe16(r, 3, table);
    return r;
  };
  for (const auto& r : {request(54, 0, 7), request(53, 1, 7), request(53, 0, 8)}) {
    reply = client.Exchange(vxsim::CMD_PREPARAR_LOTE, r);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, vxsim::RESP_ERRO);
  }
  // The table is empty, so the prepared stream is only the 4-byte count and a start of 5 lies past
  // its end.
  reply = client.Exchange(vxsim::CMD_PREPARAR_LOTE, request(53, 0, 7));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->code, vxsim::RESP_OK);
  PutLe32(range, 0, 5);  // start beyond the 4-byte stream
  reply = client.Exchange(vxsim::CMD_LER_LOTE, range);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, vxsim::RESP_ERRO);
}

TEST(SimulatorBatch, PunchesAddedWhileServingJoinTheNextBatch) {
  Simulator sim;
  RawClient client(sim.Start());
  // Punches arrive while the client reads, so successive batches see the table at different sizes.
  std::thread puncher([&sim] {
    for (int i = 0; i < 2000; ++i) sim.AddPunch("12345678901");
  });
  size_t seen = 0;
  uint32_t next = 1;
  // Each batch must continue exactly from the last NSR seen, with no gap or repeat; an empty batch
  // means the puncher is behind and the loop asks again.
  while (seen < 2000) {
    ASSERT_TRUE(client.Open());
    const auto batch = client.ReadBatch(kPunches, next);
    ASSERT_TRUE(batch.ok);
    for (uint32_t nsr : PunchNsrs(batch.stream)) {
      ASSERT_EQ(nsr, next);
      ++next;
      ++seen;
    }
    EXPECT_TRUE(client.Close());
  }
  puncher.join();
  EXPECT_EQ(sim.PunchCount(), 2000u);
}

}  // namespace
}  // namespace vxsim_test
