// Sessions, request checks and the single-value commands of the simulated
// clock, driven by a bare UDP client.
#include <gtest/gtest.h>

#include "RawClient.h"
#include "Simulator.h"

namespace vxsim_test {
namespace {

using vxsim::Direction;
using vxsim::Simulator;

// Time in milliseconds to wait when a test expects no reply at all; requests that must be answered
// get 1000 ms instead.
constexpr int kSilenceMs = 150;

// Rebuilds the reply's 8-byte header with bytes 2 and 3 left at zero: code at 0, session id at 4
// and reply id at 6. It then appends the payload, so WireChecksum can be compared with the
// checksum the reply carried.
bool ReplyChecksumValid(const Packet& p) {
  std::vector<uint8_t> d(8, 0);
  PutLe16(d, 0, p.code);
  PutLe16(d, 4, p.session_id);
  PutLe16(d, 6, p.reply_id);
  d.insert(d.end(), p.payload.begin(), p.payload.end());
  return WireChecksum(d) == p.checksum;
}

// first_session_id makes the id predictable. Reply ids count the requests of the session: 1 for
// the connect, 2 for the option read.
TEST(SimulatorSession, OpenWithoutKeyCarriesSessionAndReplyIdsAndCloses) {
  vxsim::Config config;
  config.first_session_id = 4321;
  Simulator sim(config);
  RawClient client(sim.Start());

  const auto connect = client.Exchange(vxsim::CMD_CONECTAR);
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->code, vxsim::RESP_OK);
  EXPECT_EQ(connect->session_id, 4321);
  EXPECT_EQ(connect->reply_id, 1);
  EXPECT_TRUE(ReplyChecksumValid(*connect));
  // From here on, the client's requests must carry the id the clock handed out.
  client.session_id = connect->session_id;

  const auto option = client.Exchange(vxsim::CMD_LER_OPCAO, Bytes("MAC"));
  ASSERT_TRUE(option);
  EXPECT_EQ(option->session_id, 4321);
  EXPECT_EQ(option->reply_id, 2);
  EXPECT_TRUE(ReplyChecksumValid(*option));
  EXPECT_EQ(sim.SessionCount(), 1u);

  EXPECT_TRUE(client.Close());
  EXPECT_EQ(sim.SessionCount(), 0u);
  // After Close the same id is no longer known, so the clock answers RESP_ERRO. It is also the
  // last request recorded, which the note check below relies on.
  const auto after = client.Exchange(vxsim::CMD_LER_OPCAO, Bytes("MAC"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->code, vxsim::RESP_ERRO);

  // The connect request as the clock saw it: the checksum of the bare
  // 8-byte header with reply id 1 is ~(1000 + 1).
  const auto received = sim.Received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0].header.command, vxsim::CMD_CONECTAR);
  // As a 16-bit value, ~1001 is 65535 - 1001 = 64534.
  EXPECT_EQ(received[0].header.checksum, 64534);
  // An empty note marks a request the clock took without complaint.
  EXPECT_EQ(received[0].note, "");
  EXPECT_EQ(received.back().note, "unknown session");
}

// With room for two sessions: the first is closed, and then second and third fill both slots. The
// fourth open must evict one, and it is the second, least recently used, that gets an end time.
// Spans stay in opening order and keep ended sessions, and end_us 0 means still open.
TEST(SimulatorSession, SessionsAreRecordedWithTheirStartAndEnd) {
  vxsim::Config config;
  config.max_sessions = 2;
  Simulator sim(config);
  const uint16_t port = sim.Start();
  RawClient first(port);
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(first.Close());
  RawClient second(port);
  ASSERT_TRUE(second.Open());
  std::vector<vxsim::SessionSpan> spans = sim.Sessions();
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].id, first.session_id);
  EXPECT_GT(spans[0].end_us, 0);
  EXPECT_LE(spans[0].start_us, spans[0].end_us);
  EXPECT_LE(spans[0].end_us, spans[1].start_us);
  EXPECT_EQ(spans[1].id, second.session_id);
  EXPECT_EQ(spans[1].end_us, 0) << "still open";
  // A session dropped for a full table ends there too.
  RawClient third(port);
  ASSERT_TRUE(third.Open());
  RawClient fourth(port);
  ASSERT_TRUE(fourth.Open());
  spans = sim.Sessions();
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_GT(spans[1].end_us, 0) << "the least recently used session was dropped";
  EXPECT_EQ(spans[3].end_us, 0);
  EXPECT_EQ(sim.Registrations(), 0u);
}

TEST(SimulatorSession, RestartServesTheSameStateOnTheSamePort) {
  Simulator sim;
  // Three punches are made before the first Start; the read after the restart must still see them.
  sim.GeneratePunches(3);
  const uint16_t port = sim.Start();
  RawClient client(port);
  ASSERT_TRUE(client.Open());
  sim.Stop();
  EXPECT_FALSE(sim.Running());
  // While stopped the port gets no answer, so the connect fails within its 150 ms wait.
  EXPECT_EQ(client.Connect(150), 0);
  // Start after Stop binds the same port again, so the existing client can reconnect without being
  // rebuilt.
  EXPECT_EQ(sim.Start(), port);
  ASSERT_TRUE(client.Open());
  // The batch stream is 4 bytes plus 21 per punch: 4 + 3 * 21 = 67 for the three generated
  // punches.
  EXPECT_EQ(client.ReadBatch(53, 0).stream.size(), 4u + 3 * 21);
}

// Each case uses a fresh client. The keyed clock still opens a session and hands out an id, but it
// answers RESP_NAO_AUTENTICADO until CMD_AUTENTICAR succeeds.
TEST(SimulatorSession, KeyedClockChecksTheAuthenticationBytes) {
  vxsim::Config config;
  config.communication_key = 123456;
  Simulator sim(config);
  const uint16_t port = sim.Start();

  struct Case {
    const char* name;
    uint32_t key;
    uint8_t tick;
    // When not -1, the lowest bit of the authentication byte at this index is flipped before
    // sending.
    int flip_byte;  // -1: none
    bool accepted;
  };
  const Case cases[] = {
      {"right key, tick 0", 123456, 0x00, -1, true},
      {"right key, tick 0xA7", 123456, 0xA7, -1, true},
      {"wrong key", 123457, 0x10, -1, false},
      {"tick byte does not match the others", 123456, 0x10, 2, false},
      {"first byte altered", 123456, 0x10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(port);
    ASSERT_EQ(client.Connect(), vxsim::RESP_NAO_AUTENTICADO);
    ASSERT_NE(client.session_id, 0);
    // Nothing but authentication is served before it.
    const auto early = client.Exchange(vxsim::CMD_LER_DATA_HORA);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->code, vxsim::RESP_NAO_AUTENTICADO);

    auto auth = AuthBytes(c.key, client.session_id, c.tick);
    if (c.flip_byte >= 0) auth[static_cast<size_t>(c.flip_byte)] ^= 0x01;
    // Rejected keys get no answer, so only kSilenceMs is spent waiting on the failing cases.
    const auto reply = client.Exchange(vxsim::CMD_AUTENTICAR, auth, kSilenceMs);
    if (c.accepted) {
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->code, vxsim::RESP_OK);
      const auto time = client.Exchange(vxsim::CMD_LER_DATA_HORA);
      ASSERT_TRUE(time);
      EXPECT_EQ(time->code, vxsim::RESP_OK);
      EXPECT_TRUE(client.Close());
    } else {
      // A wrong key ends the session without a word.
      EXPECT_FALSE(reply);
      const auto later = client.Exchange(vxsim::CMD_LER_DATA_HORA);
      ASSERT_TRUE(later);
      // The silent rejection also discarded the session, so the same id is now unknown.
      EXPECT_EQ(later->code, vxsim::RESP_ERRO);
    }
  }
}

// With AuthFailure::kRefuse, a wrong key (8 against the configured 7) is answered with RESP_ERRO
// instead of silence.
TEST(SimulatorSession, RefusingAuthFailureAnswersErro) {
  vxsim::Config config;
  config.communication_key = 7;
  config.auth_failure = vxsim::AuthFailure::kRefuse;
  Simulator sim(config);
  RawClient client(sim.Start());
  ASSERT_EQ(client.Connect(), vxsim::RESP_NAO_AUTENTICADO);
  const auto reply = client.Exchange(vxsim::CMD_AUTENTICAR, AuthBytes(8, client.session_id, 1));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, vxsim::RESP_ERRO);
}

TEST(SimulatorSession, MalformedRequestsAreDroppedOrRefused) {
  Simulator sim;
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());
  const uint16_t sid = client.session_id;

  auto bad_checksum = RawClient::Build(vxsim::CMD_LER_OPCAO, sid, 9, Bytes("MAC"));
  // Byte 2 lies in the checksum field, so the stored checksum no longer matches the contents.
  bad_checksum[2] ^= 0xFF;
  // A 1993-byte payload plus the 8-byte header makes 2001 bytes, one past the 2000-byte limit.
  auto oversized =
      RawClient::Build(vxsim::CMD_GRAVAR_DIGITAL, sid, 9, std::vector<uint8_t>(1993, 1));
  struct Case {
    const char* name;
    std::vector<uint8_t> datagram;
    std::optional<uint16_t> reply;  // nullopt: no reply at all
    const char* note;
  };
  // The first three cases are dropped without a reply. The others reach a session check or command
  // check and are answered, and the last shows a well-formed request still answered RESP_OK.
  const Case cases[] = {
      {"7 bytes", std::vector<uint8_t>(7, 0), std::nullopt, "short datagram"},
      {"bad checksum", bad_checksum, std::nullopt, "bad checksum"},
      {"over 2000 bytes", oversized, std::nullopt, "oversized datagram"},
      {"unknown session", RawClient::Build(vxsim::CMD_LER_OPCAO, sid + 1, 9, Bytes("MAC")),
       vxsim::RESP_ERRO, "unknown session"},
      {"session id in connect", RawClient::Build(vxsim::CMD_CONECTAR, sid, 1, {}), vxsim::RESP_ERRO,
       "session id in connect"},
      {"payload too short", RawClient::Build(vxsim::CMD_EXCLUIR_USUARIO, sid, 9, {1, 0, 0}),
       vxsim::RESP_ERRO, "bad payload size"},
      {"payload where none belongs", RawClient::Build(vxsim::CMD_LER_DATA_HORA, sid, 9, {0}),
       vxsim::RESP_ERRO, "bad payload size"},
      {"unknown command", RawClient::Build(77, sid, 9, {}), vxsim::RESP_ERRO, "unknown command"},
      {"odd payload, good checksum", RawClient::Build(vxsim::CMD_LER_OPCAO, sid, 9, Bytes("MAC")),
       vxsim::RESP_OK, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first leaves exactly this datagram in the record, so index 0 is the one just sent.
    sim.ClearTraffic();
    client.SendRaw(c.datagram);
    // Cases expecting silence wait only kSilenceMs; the rest allow a full second.
    const auto reply = client.Receive(c.reply ? 1000 : kSilenceMs);
    ASSERT_EQ(reply.has_value(), c.reply.has_value());
    if (reply) {
      EXPECT_EQ(reply->code, *c.reply);
    }
    // For dropped datagrams there is no reply to sync on, so wait until the clock has recorded the
    // datagram before reading the record.
    ASSERT_TRUE(sim.WaitForReceived(1, std::chrono::seconds(2)));
    const auto received = sim.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].note, c.note);
    // The record keeps the datagram byte for byte as sent, malformed ones included.
    EXPECT_EQ(received[0].bytes, c.datagram);
  }
  // The session survived all of it.
  EXPECT_TRUE(client.Close());
}

// Each name sent as the payload comes back as "name=value" followed by one NUL byte. With no
// communication key configured, COMKey reads "0".
TEST(SimulatorOptions, ReadsEveryOptionAsNameEqualsValueWithNul) {
  vxsim::Config config;
  config.serial_number = "00004000123456789";
  config.ip_address = "192.168.0.20";
  Simulator sim(config);
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());
  const std::pair<const char*, std::string> expected[] = {
      {"IPAddress", "192.168.0.20"},
      {"GATEIPAddress", config.gateway},
      {"NetMask", config.netmask},
      {"MAC", config.mac},
      {"~SerialNumber", "00004000123456789"},
      {"~DeviceName", "VX7100"},
      {"~SerialVer", config.firmware_version},
      {"STATUS", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%&*()_+-=[]"},
      {"FABRICANTE", config.manufacturer},
      {"COMKey", "0"},
  };
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    const auto reply = client.Exchange(vxsim::CMD_LER_OPCAO, Bytes(name));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, vxsim::RESP_OK);
    std::string text = std::string(name) + "=" + value;
    text.push_back('\0');
    EXPECT_EQ(std::string(reply->payload.begin(), reply->payload.end()), text);
  }
  const auto unknown = client.Exchange(vxsim::CMD_LER_OPCAO, Bytes("Nope"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->code, vxsim::RESP_ERRO);
}

TEST(SimulatorOptions, OverlongValueFillsTheDatagramWithoutNul) {
  Simulator sim;
  // 3000 characters are more than one reply datagram can hold.
  sim.SetOption("~DeviceName", std::string(3000, 'x'));
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());
  const auto reply = client.Exchange(vxsim::CMD_LER_OPCAO, Bytes("~DeviceName"));
  ASSERT_TRUE(reply);
  // The reply is cut at the 2000-byte datagram limit, so the trailing NUL no longer fits and the
  // last payload byte is still 'x'.
  EXPECT_EQ(reply->size, 2000u);
  EXPECT_EQ(reply->payload.back(), 'x');
}

// CMD_DEFINIR_OPCAO takes "name=value". Writes of at most six digits for COMKey, four-part dotted
// addresses with octets up to 255 and writable names succeed. Too many digits, letters, three-part
// masks, an octet of 256, ~SerialNumber and a bare "STATUS" are refused.
TEST(SimulatorOptions, WritesOnlyValidValuesOfWritableOptions) {
  Simulator sim;
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());
  struct Case {
    const char* text;
    uint16_t reply;
  };
  const Case cases[] = {
      {"GATEIPAddress=10.1.1.1", vxsim::RESP_OK},
      {"NetMask=255.255.0.0", vxsim::RESP_OK},
      {"COMKey=123456", vxsim::RESP_OK},
      {"COMKey=1234567", vxsim::RESP_ERRO},
      {"COMKey=12a", vxsim::RESP_ERRO},
      {"NetMask=255.255.0", vxsim::RESP_ERRO},
      {"GATEIPAddress=10.1.1.256", vxsim::RESP_ERRO},
      {"~SerialNumber=1", vxsim::RESP_ERRO},
      {"STATUS", vxsim::RESP_ERRO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto reply = client.Exchange(vxsim::CMD_DEFINIR_OPCAO, Bytes(c.text));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, c.reply);
  }
  // Only the accepted writes stuck; each refused case left the earlier value in place.
  EXPECT_EQ(sim.Option("GATEIPAddress"), "10.1.1.1");
  EXPECT_EQ(sim.Option("NetMask"), "255.255.0.0");
  EXPECT_EQ(sim.Option("COMKey"), "123456");
  EXPECT_TRUE(client.Close());
  // The new key guards the next session.
  EXPECT_EQ(client.Connect(), vxsim::RESP_NAO_AUTENTICADO);
  // A wrong key is met with silence, so the wait is kept short; the right key then opens normally.
  EXPECT_FALSE(RawClient(sim.Port()).Open(654321, kSilenceMs));
  EXPECT_TRUE(RawClient(sim.Port()).Open(123456));
}

}  // namespace
}  // namespace vxsim_test

namespace vxsim_test {
namespace {

// Every truncation of a valid request, resent with a correct checksum, is
// refused (or dropped when shorter than a header), and random bit flips never
// stop the clock from serving.
TEST(SimulatorSession, TruncatedAndCorruptedRequestsNeverBreakTheClock) {
  vxsim::Simulator sim;
  // With this user in place, the CMD_PIN_POR_PIS request below names a PIS the clock knows.
  ASSERT_EQ(sim.AddUser({"12011122233", "ANA", "", "", 0, false}), 1);
  RawClient client(sim.Start());
  ASSERT_TRUE(client.Open());
  const uint16_t sid = client.session_id;

  // Payloads built at their full sizes, so every truncation below is short of a size the clock
  // accepts.
  std::vector<uint8_t> user(124, 0);
  PutLe16(user, 0, 2);
  PutLe16(user, 92, 2);
  std::vector<uint8_t> batch(15, 0);
  PutLe16(batch, 1, 7);
  PutLe16(batch, 3, 53);
  const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> requests = {
      {vxsim::CMD_AUTENTICAR, {1, 2, 3, 4}},
      {vxsim::CMD_LER_OPCAO, Bytes("MAC")},
      {vxsim::CMD_DEFINIR_OPCAO, Bytes("NetMask=255.255.0.0")},
      {vxsim::CMD_GRAVAR_USUARIO, user},
      {vxsim::CMD_GRAVAR_DIGITAL, {1, 0, 3, 2, 0, 0xAB, 0xCD}},
      {vxsim::CMD_LER_DIGITAL, {1, 0, 3}},
      {vxsim::CMD_EXCLUIR_USUARIO, {9, 0, 0, 0}},
      {vxsim::CMD_DEFINIR_DATA_HORA, {1, 2, 3, 4}},
      {vxsim::CMD_PIN_POR_PIS, Bytes("12011122233")},
      {vxsim::CMD_PREPARAR_LOTE, batch},
      {vxsim::CMD_LER_LOTE, {0, 0, 0, 0, 4, 0, 0, 0}},
      {vxsim::CMD_DEFINIR_EMPREGADOR, std::vector<uint8_t>(283, 0)},
  };
  for (const auto& [code, payload] : requests) {
    SCOPED_TRACE(code);
    const auto full = RawClient::Build(code, sid, 5, payload);
    // n runs from 8, a bare header, to one byte short of the full request. For CMD_LER_DIGITAL's
    // 11 bytes that gives payloads of 0, 1 and 2 bytes. Build recomputes the checksum, so each cut
    // reaches the payload check and must be refused.
    for (size_t n = 8; n < full.size(); ++n) {
      // The cast gives the iterator offset a signed type.
      std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
      client.SendRaw(RawClient::Build(code, sid, 5, {cut.begin() + 8, cut.end()}));
      const auto reply = client.Receive();
      ASSERT_TRUE(reply) << n;
      EXPECT_EQ(reply->code, vxsim::RESP_ERRO) << n;
    }
  }

  // A fixed-seed linear congruential generator, so the same 400 corruptions repeat on every run.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 400; ++i) {
    const auto& [code, payload] = requests[next() % requests.size()];
    auto bytes = RawClient::Build(code, sid, 6, payload);
    // One random bit of one payload byte is flipped; the header is never touched. Every payload
    // above is non-empty, so the modulus is at least 1.
    bytes[8 + next() % (bytes.size() - 8)] ^= static_cast<uint8_t>(1u << (next() % 8));
    // The other half keep the old checksum and should be dropped as bad checksums.
    if (next() % 2) {
      // Half of them keep a checksum that matches the flipped bytes.
      bytes = RawClient::Build(Le16(bytes, 0), Le16(bytes, 4), 6, {bytes.begin() + 8, bytes.end()});
    }
    client.SendRaw(bytes);
    // A flipped request may or may not be answered, so its reply is only drained and never
    // checked.
    client.Receive(50);
  }
  // Drains late replies so that the Open below reads its own answer.
  while (client.Receive(50)) {
  }
  // A fresh session and an answered date read show that no corruption stopped the clock from
  // serving.
  ASSERT_TRUE(client.Open());
  EXPECT_TRUE(client.Exchange(vxsim::CMD_LER_DATA_HORA));
}

}  // namespace
}  // namespace vxsim_test
