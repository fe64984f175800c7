// Faults on demand: silence, refusal, short datagrams, lost replies, a batch
// cut short, delays and the address change.
#include <gtest/gtest.h>

#include <chrono>

#include "RawClient.h"
#include "Simulator.h"

namespace vxsim_test {
namespace {

using vxsim::FaultAction;
using vxsim::FaultRule;
using vxsim::Simulator;

// Short timeout for requests that are expected to go unanswered, so each silent check waits 150 ms
// instead of RawClient's default of 1000 ms.
constexpr int kSilenceMs = 150;

// The action, the command and the occurrence are set, and every other FaultRule field keeps its
// default. Callers pass 1 or 3 to pick out one matching request by its count.
FaultRule Rule(FaultAction action, uint16_t command, uint32_t occurrence = 0) {
  FaultRule r;
  r.action = action;
  r.command = command;
  r.occurrence = occurrence;
  return r;
}

TEST(SimulatorFaults, SilenceAtConnectAtCloseAndAtTheNthRequest) {
  Simulator sim;
  RawClient client(sim.Start());

  sim.AddFault(Rule(FaultAction::kSilent, vxsim::CMD_CONECTAR));
  // RawClient::Connect returns 0 when no datagram arrives within the timeout, so 0 here means the
  // connect was ignored.
  EXPECT_EQ(client.Connect(kSilenceMs), 0);
  EXPECT_EQ(sim.SessionCount(), 0u);  // an ignored connect opens nothing
  // Faults are cleared between phases so each rule affects only its own phase.
  sim.ClearFaults();

  sim.AddFault(Rule(FaultAction::kSilent, vxsim::CMD_DESCONECTAR));
  // Open connects again from session 0, because the earlier connect never got a session id.
  ASSERT_TRUE(client.Open());
  EXPECT_FALSE(client.Exchange(vxsim::CMD_DESCONECTAR, {}, kSilenceMs));
  sim.ClearFaults();

  // Only the third request after the rule goes unanswered.
  sim.AddFault(Rule(FaultAction::kSilent, vxsim::kAnyCommand, 3));
  // The trailing numbers count requests from the moment the rule was added. Open counts as one
  // request, its connect, so the fault must hit the third request.
  ASSERT_TRUE(client.Open());                                               // 1
  EXPECT_TRUE(client.Exchange(vxsim::CMD_LER_DATA_HORA));                   // 2
  EXPECT_FALSE(client.Exchange(vxsim::CMD_LER_DATA_HORA, {}, kSilenceMs));  // 3
  EXPECT_TRUE(client.Exchange(vxsim::CMD_LER_DATA_HORA));                   // 4
  const auto received = sim.Received();
  // The fourth request is the last log entry, so the silenced third request is the entry just
  // before it.
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(received[received.size() - 2].note, "fault: silent");
}

TEST(SimulatorFaults, RefusalShortReplyAndLostReplyOnOneCommand) {
  Simulator sim;
  RawClient client(sim.Start());

  sim.AddFault(Rule(FaultAction::kRefuse, vxsim::CMD_CONECTAR));
  // Connect returns the reply code, so a refused connect gives RESP_ERRO and not the 0 of silence.
  EXPECT_EQ(client.Connect(), vxsim::RESP_ERRO);
  sim.ClearFaults();
  ASSERT_TRUE(client.Open());

  // A refused write changes nothing.
  sim.AddFault(Rule(FaultAction::kRefuse, vxsim::CMD_DEFINIR_OPCAO));
  auto reply = client.Exchange(vxsim::CMD_DEFINIR_OPCAO, Bytes("NetMask=255.0.0.0"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, vxsim::RESP_ERRO);
  // The mask keeps the simulator's starting value, which shows the refused write was not carried
  // out.
  EXPECT_EQ(sim.Option("NetMask"), "255.255.255.0");
  sim.ClearFaults();

  // Every length here is below the 8-byte header. Receive then leaves code and session_id at 0 and
  // puts the raw bytes in payload, so only size can be checked.
  for (size_t length : {0u, 1u, 7u}) {
    SCOPED_TRACE(length);
    FaultRule shorter = Rule(FaultAction::kShortReply, vxsim::CMD_LER_OPCAO);
    shorter.short_length = length;
    sim.AddFault(shorter);
    reply = client.Exchange(vxsim::CMD_LER_OPCAO, Bytes("MAC"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size, length);
    // Clearing inside the loop makes each rule govern exactly one pass.
    sim.ClearFaults();
  }

  // A lost reply: the write took effect, nothing came back.
  sim.AddFault(Rule(FaultAction::kLoseReply, vxsim::CMD_DEFINIR_OPCAO));
  // Unlike kRefuse, the write is applied and only the reply is dropped. The client sees silence,
  // but the option has changed.
  EXPECT_FALSE(client.Exchange(vxsim::CMD_DEFINIR_OPCAO, Bytes("NetMask=255.0.0.0"), kSilenceMs));
  EXPECT_EQ(sim.Option("NetMask"), "255.0.0.0");
}

TEST(SimulatorFaults, CustomReplyIsSentVerbatimInsteadOfCarryingOut) {
  Simulator sim;
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());
  // Occurrence 1 makes this rule hit the first matching CMD_LER_OPCAO.
  FaultRule custom = Rule(FaultAction::kCustomReply, vxsim::CMD_LER_OPCAO, 1);
  custom.reply_payload = Bytes("STATUS");  // no '=' and no NUL
  sim.AddFault(custom);
  auto reply = client.Exchange(vxsim::CMD_LER_OPCAO, Bytes("STATUS"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, vxsim::RESP_OK);
  // No session field is set on this rule, so the reply carries the client's own session id.
  EXPECT_EQ(reply->session_id, client.session_id);
  EXPECT_EQ(reply->payload, Bytes("STATUS"));

  custom = Rule(FaultAction::kCustomReply, vxsim::CMD_PROXIMO_PIN);
  // The value 37 matches no real session, so the assertion shows the header's session field comes
  // from the rule.
  custom.reply_session_field = 37;
  custom.reply_payload = {1, 2};
  sim.AddFault(custom);
  reply = client.Exchange(vxsim::CMD_PROXIMO_PIN);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->session_id, 37);
  EXPECT_EQ(reply->payload, (std::vector<uint8_t>{1, 2}));
}

TEST(SimulatorFaults, BatchFallsSilentAfterSomeDataPackets) {
  Simulator sim;
  // 200 punches × 21 bytes = 4200, plus 4 = 4204 bytes. That is 5 data packets when each carries
  // at most 1024 bytes, as the 2048 bytes after two packets show.
  sim.GeneratePunches(200);  // 4 + 4200 bytes: 5 data packets
  FaultRule midway = Rule(FaultAction::kSilentMidBatch, vxsim::CMD_LER_LOTE, 1);
  midway.data_packets = 2;
  sim.AddFault(midway);
  // The fault is added before Start, so it is already in place for the first batch.
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());

  // A short timeout makes the wait after the second data packet fail quickly. ok stays false
  // because no closing RESP_OK arrives.
  const auto cut = client.ReadBatch(53, 0, kSilenceMs);
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(cut.codes, (std::vector<uint16_t>{vxsim::RESP_PREPARAR_DADOS, vxsim::RESP_DADOS,
                                              vxsim::RESP_DADOS}));
  EXPECT_EQ(cut.stream.size(), 2048u);
  // The rule was for the first batch only.
  const auto whole = client.ReadBatch(53, 0);
  EXPECT_TRUE(whole.ok);
  EXPECT_EQ(whole.stream.size(), 4204u);
}

TEST(SimulatorFaults, AnnouncedBatchSizeCanDisagreeWithTheData) {
  Simulator sim;
  sim.GeneratePunches(2);
  sim.SetBatchSizeDelta(100);
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());
  const auto batch = client.ReadBatch(53, 0);
  ASSERT_TRUE(batch.ok);
  // The header holds 4 bytes and 2 punches take 2 × 21 = 42, so the data is 46 bytes. The
  // announced size is 146, yet the read still ends with ok true.
  EXPECT_EQ(batch.announced, 4u + 42 + 100);
  EXPECT_EQ(batch.stream.size(), 4u + 42);
}

TEST(SimulatorFaults, ReplyDelayHoldsBackEveryReply) {
  Simulator sim;
  sim.SetReplyDelay(std::chrono::milliseconds(120));
  RawClient client(sim.Start());
  const auto start = std::chrono::steady_clock::now();
  // The 40 ms timeout runs out long before the 120 ms delay.
  EXPECT_FALSE(client.Exchange(vxsim::CMD_CONECTAR, {}, 40));
  // The delayed reply to that connect is still queued on the client socket and arrives here.
  EXPECT_TRUE(client.Receive(1000));  // the late reply still comes
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
}

TEST(SimulatorFaults, AddressChangeMovesTheClockAndSilencesTheOldAddress) {
  Simulator sim;
  const uint16_t port = sim.Start();
  RawClient old_address(port);
  ASSERT_TRUE(old_address.Open());
  // The reply to the address change itself still comes from the old address.
  const auto reply = old_address.Exchange(vxsim::CMD_DEFINIR_OPCAO, Bytes("IPAddress=127.0.0.2"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, vxsim::RESP_OK);

  // The session close on the old address gets no answer; the new address
  // serves the same session.
  EXPECT_FALSE(old_address.Exchange(vxsim::CMD_DESCONECTAR, {}, kSilenceMs));
  EXPECT_EQ(sim.Address(), "127.0.0.2");
  // A second client on the same port at the new address reuses the old session id. Its
  // reply_counter starts again from 0.
  RawClient new_address(port, "127.0.0.2");
  new_address.session_id = old_address.session_id;
  const auto option = new_address.Exchange(vxsim::CMD_LER_OPCAO, Bytes("IPAddress"));
  ASSERT_TRUE(option);
  // The reply payload ends with one extra byte, which end() - 1 drops before comparing the
  // "name=value" text.
  EXPECT_EQ(std::string(option->payload.begin(), option->payload.end() - 1), "IPAddress=127.0.0.2");
}

TEST(SimulatorFaults, AddressThatCannotBeTakenLeavesTheClockSilent) {
  Simulator sim;  // 10.0.0.9 cannot be bound here: the clock just goes quiet
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());
  const auto reply = client.Exchange(vxsim::CMD_DEFINIR_OPCAO, Bytes("IPAddress=10.0.0.9"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, vxsim::RESP_OK);
  EXPECT_FALSE(client.Exchange(vxsim::CMD_DESCONECTAR, {}, kSilenceMs));
  // An empty address is what the simulator reports when it could not bind the new one.
  EXPECT_EQ(sim.Address(), "");
  // Open's connect, the address write and the close make three logged requests. The last one is
  // the close that went unanswered.
  ASSERT_TRUE(sim.WaitForReceived(3, std::chrono::seconds(2)));
  EXPECT_EQ(sim.Received().back().note, "silent after address change");
}

}  // namespace
}  // namespace vxsim_test
