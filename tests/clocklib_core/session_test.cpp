// The UDP session against a simulated clock: header, checksum, authentication, replies that
// never come or come wrong, the address change, data values and the debug log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "SimFixture.h"
#include "commands/Comunica.h"
#include "transport/BaseCom.h"
#include "transport/ErroTexto.h"

namespace vexor {
namespace {

using test::Contains;
using test::SimTest;

class SessionTest : public SimTest {};

TEST_F(SessionTest, OpenSessionNumbersRequestsAndCarriesTheSessionId) {
  BaseCom com;
  ASSERT_TRUE(com.Conectar("127.0.0.1", "0", port_text_.c_str()));
  unsigned char data[kTamanhoMaximoPayload];
  ASSERT_TRUE(com.EnviarComando(CMD_LER_OPCAO, "MAC", 3));
  int code = 0;
  ASSERT_TRUE(com.ReceberComando(&code, data));
  EXPECT_EQ(code, RESP_OK);
  EXPECT_STREQ(reinterpret_cast<char*>(data), "MAC=00:1A:7F:00:00:01");
  EXPECT_TRUE(com.Desconectar());

  auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header.command, CMD_CONECTAR);
  EXPECT_EQ(requests[0].header.session_id, 0);
  EXPECT_EQ(requests[0].header.checksum, 64534);  // ~(1000 + 1)
  EXPECT_EQ(requests[0].bytes.size(), 8u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].header.reply_id, i + 1);
    EXPECT_EQ(requests[i].note, "") << i;  // the clock found header and checksum valid
    if (i > 0) {
      EXPECT_EQ(requests[i].header.session_id, com.Sessao());
    }
  }
  EXPECT_NE(com.Sessao(), 0u);
  EXPECT_EQ(requests[1].bytes.size(), 11u);  // odd length: option name without terminator
  EXPECT_EQ(requests[2].header.command, CMD_DESCONECTAR);
}

TEST_F(SessionTest, PortZeroSelectsTheDefaultPort) {
  BaseCom com(port_);  // the default port pointed at the simulator
  ASSERT_TRUE(com.Conectar("127.0.0.1", "0", "0"));
  EXPECT_TRUE(com.Desconectar());
  BaseCom elsewhere(static_cast<std::uint16_t>(port_ == 65535 ? 1 : port_ + 1));
  EXPECT_TRUE(elsewhere.Conectar("127.0.0.1", "0", port_text_.c_str()));  // given port wins
  EXPECT_TRUE(elsewhere.Desconectar());
}

TEST_F(SessionTest, RefusedOrSilentConnectOpensNoSession) {
  sim_.AddFault({vxsim::FaultAction::kRefuse, vxsim::CMD_CONECTAR});
  BaseCom refused;
  EXPECT_FALSE(refused.Conectar("127.0.0.1", "0", port_text_.c_str()));

  sim_.ClearFaults();
  sim_.AddFault({vxsim::FaultAction::kSilent, vxsim::CMD_CONECTAR});
  BaseCom silent;
  silent.AlterarTimeOut(1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(silent.Conectar("127.0.0.1", "0", port_text_.c_str()));
  auto waited = std::chrono::steady_clock::now() - start;
  // One wait of the configured timeout (1 s), not the 10 s default.
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_FALSE(silent.Desconectar());
}

// A datagram shorter than a header answers nothing: it is passed over, never read, and the wait
// for the reply goes on to its end.
TEST_F(SessionTest, ShortDatagramIsPassedOverAndNeverRead) {
  for (std::size_t length : {0u, 1u, 7u}) {
    sim_.ClearFaults();
    vxsim::FaultRule rule{vxsim::FaultAction::kShortReply, vxsim::CMD_LER_OPCAO};
    rule.short_length = length;
    sim_.AddFault(rule);
    BaseCom com;
    com.AlterarTimeOut(1);
    ASSERT_TRUE(com.Conectar("127.0.0.1", "0", port_text_.c_str()));
    com.EnviarComando(CMD_LER_OPCAO, "MAC", 3);
    int code = -1;
    EXPECT_FALSE(com.ReceberComando(&code, nullptr)) << length;
    EXPECT_EQ(code, -1);
    EXPECT_EQ(com.CabecalhoAtual().Command, CMD_LER_OPCAO);
    EXPECT_EQ(com.DatagramasIgnorados(), 1u);
  }
}

class KeyedSessionTest : public SimTest {
 protected:
  static vxsim::Config Keyed(vxsim::AuthFailure failure) {
    vxsim::Config c;
    c.communication_key = 123456;
    c.auth_failure = failure;
    return c;
  }
  KeyedSessionTest() : SimTest(Keyed(vxsim::AuthFailure::kRefuse)) {}
};

TEST_F(KeyedSessionTest, AuthenticatesOnceWithTheKeyAndTheTickByte) {
  BaseCom com;
  ASSERT_TRUE(com.Conectar("127.0.0.1", "123456", port_text_.c_str()));
  int code = 0;
  com.EnviarComando(CMD_LER_OPCAO, "MAC", 3);
  ASSERT_TRUE(com.ReceberComando(&code, nullptr));
  EXPECT_EQ(code, RESP_OK);  // the session is authenticated
  EXPECT_TRUE(com.Desconectar());

  auto requests = Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].header.command, CMD_CONECTAR);
  EXPECT_EQ(requests[1].header.command, CMD_AUTENTICAR);
  auto payload = requests[1].Payload();
  ASSERT_EQ(payload.size(), 4u);
  // The third byte is the tick byte; the key bytes are masked with it.
  const auto expected = BaseCom::MakeKey(123456, com.Sessao(), payload[2]);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), expected.begin()));
  const auto codes = RequestCodes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), vxsim::CMD_AUTENTICAR), 1);
}

TEST_F(KeyedSessionTest, WrongKeyIsNoSession) {
  BaseCom com;
  EXPECT_FALSE(com.Conectar("127.0.0.1", "654321", port_text_.c_str()));
  Settings("TIMEOUT=1\n");
  Comunica processor;
  EXPECT_EQ(processor.ProcessarComando(13, 3, "127.0.0.1", "654321", port_text_.c_str()),
            kResultadoSemSessao);
}

TEST_F(SessionTest, AddressChangeMovesTheSessionToTheNewAddress) {
  // The simulator follows the change to 127.0.0.2 on the same port.
  BaseCom com;
  ASSERT_TRUE(com.Conectar("127.0.0.1", "0", port_text_.c_str()));
  const char option[] = "IPAddress=127.0.0.2";
  com.EnviarComando(CMD_DEFINIR_OPCAO, option, sizeof option - 1);
  int code = 0;
  ASSERT_TRUE(com.ReceberComando(&code, nullptr));
  EXPECT_EQ(code, RESP_OK);
  const std::uint16_t old_port = Requests().back().peer_port;
  // A clock needs a moment to take its new address, as the simulator does after its reply.
  for (int i = 0; i < 200 && sim_.Address() != "127.0.0.2"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(sim_.Address(), "127.0.0.2");

  // The next request goes to the new address from a new socket; the wait is 0 s now, so a
  // reply that is not already there counts as a silence, and that silence as success once.
  com.EnviarComando(CMD_LER_OPCAO, "MAC", 3);
  EXPECT_TRUE(com.ReceberComando(nullptr, nullptr));
  for (int i = 0; i < 100 && Requests().back().header.command != CMD_LER_OPCAO; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto last = Requests().back();
  EXPECT_EQ(last.header.command, CMD_LER_OPCAO);
  EXPECT_NE(last.peer_port, old_port);
}

TEST_F(SessionTest, DataValueOfCommand55ComesFirstAndTheSessionIdIsRestored) {
  sim_.GenerateUsers(3);  // next free user number is 4
  BaseCom com;
  ASSERT_TRUE(com.Conectar("127.0.0.1", "0", port_text_.c_str()));
  unsigned char data[kTamanhoMaximoPayload];
  std::memset(data, 0xEE, sizeof data);
  com.EnviarComando(CMD_PROXIMO_PIN, nullptr, 0);
  int code = 0;
  ASSERT_TRUE(com.ReceberComando(&code, data));
  EXPECT_EQ(code, RESP_OK);
  EXPECT_EQ(LerU32(data), 4u);      // from the reply's SessionID field
  EXPECT_EQ(LerU32(data + 4), 4u);  // the 4 payload bytes behind it
  EXPECT_EQ(com.TamanhoDadosRecebidos(), 8u);
  EXPECT_EQ(com.CabecalhoAtual().SessionID, com.Sessao());
  EXPECT_TRUE(com.Desconectar());
}

TEST_F(SessionTest, DebugModeLogsEveryPacketInTheTransportLog) {
  Settings("DEBUG=SIM\n");
  Comunica com(port_);
  ASSERT_EQ(com.ProcessarComando(13, 3, "127.0.0.1", "0", "0"), kResultadoOk);
  const std::string log = LogStartingWith("VX7100_BaseCom_");
  EXPECT_TRUE(Contains(log, "] - Socket inicializado - IP: 127.0.0.1, Porta: 0\n")) << log;
  EXPECT_TRUE(
      Contains(log, "] - Enviado: Command: 1000, Checksum: 64534, ReplyID: 1, SessionID: 0\n"))
      << log;
  EXPECT_TRUE(Contains(log, "] - Recebido: Command: 2000, Checksum: ")) << log;
  EXPECT_TRUE(Contains(log, "] - Enviado: Command: 1001, ")) << log;
  const std::string commands = CommandLog();
  EXPECT_TRUE(Contains(commands, "[INFO] - Comando:  Argumentos: [127.0.0.1, 0, 0]\n")) << commands;
  EXPECT_TRUE(Contains(commands, "[INFO] - Modo Debug ativado.\n")) << commands;
}

TEST_F(SessionTest, ChangingTheLogDirectoryReopensAnOpenTransportLogThere) {
  test::TempDir logs;
  BaseCom com;
  com.ModoDebug();
  ASSERT_TRUE(com.Conectar("127.0.0.1", "0", port_text_.c_str()));
  EXPECT_NE(LogStartingWith("VX7100_BaseCom_"), "");
  com.EspecificarCaminhoLogs(logs.str().c_str());
  EXPECT_TRUE(com.Desconectar());
  auto files = logs.Files();
  ASSERT_EQ(files.size(), 1u);
  // LogBaseCom_ddmmYYYY_HHMMSS.log, holding the packets after the change.
  EXPECT_EQ(files[0].size(), std::string("LogBaseCom_ddmmYYYY_HHMMSS.log").size());
  EXPECT_TRUE(Contains(LogStartingWith("LogBaseCom_", &logs), "Enviado: Command: 1001,"));
}

TEST_F(SessionTest, NoTransportLogWithoutDebug) {
  Comunica com(port_);
  ASSERT_EQ(com.ProcessarComando(13, 3, "127.0.0.1", "0", "0"), kResultadoOk);
  EXPECT_EQ(LogStartingWith("VX7100_BaseCom_"), "");
  EXPECT_FALSE(Contains(CommandLog(), "Modo Debug ativado."));
}

}  // namespace
}  // namespace vexor
