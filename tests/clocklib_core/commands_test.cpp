// The single-value commands through the whole frame, against a simulated clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "commands/Comunica.h"
#include "util/LocalTime.h"

namespace vexor {
namespace {

using test::Contains;
using test::SimTest;

// Runs Comunica's ProcessarComando against the simulator, then reads back what the clock received
// and what the command log recorded. The Config argument lets a subclass start the simulator in
// another mode, as AddressChangeTest does.
class CommandTest : public SimTest {
 protected:
  explicit CommandTest(vxsim::Config config = {}) : SimTest(std::move(config)) {}

  // Runs one command; the further arguments follow address, key "0" and the simulator's port.
  int Run(Comunica& com, int command, std::vector<const char*> further = {}) {
    std::vector<const char*> args{"127.0.0.1", "0", port_text_.c_str()};
    args.insert(args.end(), further.begin(), further.end());
    return com.ProcessarComando(command, args);
  }
  std::string Args(const std::string& further = "") const {
    return "Argumentos: [127.0.0.1, 0, " + port_text_ + further + "]";
  }
  // Reads one word of the simulator's capacities block inside Inspect. Tests can then compare a
  // command's count with the clock's live state rather than with a number written into the test.
  std::uint32_t CapacityWord(std::size_t word) const {
    std::uint32_t value = 0;
    sim_.Inspect([&](const vxsim::ClockState& s) { value = s.Capacities()[word]; });
    return value;
  }
  // Returns the payload of the first option-setting request in the recorded traffic, as text, or
  // "" when none was sent. That empty value is how the cases tell a rejected argument from one
  // that reached the clock. Callers clear the traffic first so only one command is seen.
  std::string SentOption() const {
    for (const auto& e : Requests()) {
      if (e.header.command == vxsim::CMD_DEFINIR_OPCAO) {
        return std::string(e.Payload().begin(), e.Payload().end());
      }
    }
    return "";
  }
};

// Each identity command reads one option from the clock and returns it as TextoResultado. The
// expected texts are the simulator's preset option values. The log must hold the start line with
// the arguments and the success line.
TEST_F(CommandTest, IdentityTextsReadTheirOptions) {
  struct Case {
    int command;
    const char* text;
    const char* start;
    const char* success;
  } cases[] = {
      {9, "VX7100", "Obtendo modelo: ", "Modelo obtido com sucesso."},
      {10, "00071000000000001", "Obtendo Número de série: ", "Número de série obtido com sucesso."},
      {11, "00:1A:7F:00:00:01", "Obtendo endereço MAC: ", "Endereço MAC obtido com sucesso."},
      {12, "1.4.2", "Obtendo versão Firmware: ", "Versão Firmware obtida com sucesso."},
      {13, "127.0.0.1", "Obtendo endereço IP: ", "Endereço IP obtido com sucesso."},
      {14, "192.168.0.1", "Obtendo Gateway: ", "Gateway obtido com sucesso."},
      {30, "SIMULADOR VX7100",
       "Obtendo dados fabricante: ", "Dados de fabricante obtidos com sucesso."},
  };
  for (const auto& c : cases) {
    // A fresh Comunica for each case keeps the text result to this command alone. The command log
    // accumulates across cases, which is why lines are checked with Contains and not by equality.
    Comunica com;
    EXPECT_EQ(Run(com, c.command), kResultadoOk) << c.command;
    EXPECT_STREQ(com.TextoResultado(), c.text);
    const std::string log = CommandLog();
    EXPECT_TRUE(Contains(log, "[INFO] - " + std::string(c.start) + Args() + "\n")) << log;
    EXPECT_TRUE(Contains(log, "[INFO] - " + std::string(c.success) + "\n")) << log;
  }
}

// Command 16 succeeds in both runs; only its text changes. It reports OK for the simulator's
// default STATUS value and FALHA once that value is replaced by a different pattern.
TEST_F(CommandTest, StatusIsOkOnlyForTheHealthyPattern) {
  Comunica healthy;
  EXPECT_EQ(Run(healthy, 16), kResultadoOk);
  EXPECT_STREQ(healthy.TextoResultado(), "OK");

  sim_.SetOption("STATUS", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%&*()_+-=[]X");
  Comunica sick;
  EXPECT_EQ(Run(sick, 16), kResultadoOk);
  EXPECT_STREQ(sick.TextoResultado(), "FALHA");
}

TEST_F(CommandTest, OptionReplyWithoutTerminatorIsBoundedByTheDatagram) {
  // A value too long for one datagram arrives cut and without its NUL.
  sim_.SetOption("~DeviceName", std::string(3000, 'x'));
  Comunica com;
  EXPECT_EQ(Run(com, 9), kResultadoOk);
  // The reply carried no NUL, so the result stops at what arrived. It comes back as 511 'x'
  // characters and still ends as a C string.
  EXPECT_EQ(std::string(com.TextoResultado()), std::string(511, 'x'));
}

// Three generated users plus one administrator give 4 users and 1 administrator, which the first
// two expectations confirm before the loop. One 400-byte template is added so the templates word
// is not zero either.
TEST_F(CommandTest, CountersReadTheirWordOfTheCapacitiesBlock) {
  sim_.GenerateUsers(3);
  vxsim::UserSpec admin;
  admin.pis = "12011111112";
  admin.name = "ADMIN";
  admin.password = "1234";
  admin.administrator = true;
  sim_.AddUser(admin);
  sim_.AddTemplate(1, 0, std::vector<std::uint8_t>(400, 7));
  struct Case {
    int command;
    std::size_t word;
    const char* success;
  } cases[] = {
      {18, vxsim::kWordUsers, "Obtenção de quantidade de empregados bem-sucedida."},
      {19, vxsim::kWordAdministrators, "Obtenção de quantidade de administradores bem-sucedida."},
      {20, vxsim::kWordTemplates, "Obtenção de quantidade de digitais bem-sucedida."},
      {38, vxsim::kWordPasswords, "Obtenção de quantidade de senhas bem-sucedida."},
      {39, vxsim::kWordUserCapacity, "Obtenção de capacidade máxima de usuários bem-sucedida."},
      {40, vxsim::kWordPunchCapacity,
       "Obtenção de capacidade máxima de registros na MRP bem-sucedida."},
      {41, vxsim::kWordTemplateCapacity, "Obtenção de capacidade máxima de digitais bem-sucedida."},
  };
  EXPECT_EQ(CapacityWord(vxsim::kWordUsers), 4u);
  EXPECT_EQ(CapacityWord(vxsim::kWordAdministrators), 1u);
  for (const auto& c : cases) {
    Comunica com;
    EXPECT_EQ(Run(com, c.command), kResultadoOk) << c.command;
    // The count is compared with the live word rather than a constant. This checks capacity words
    // the test never sets, such as the maximum user or punch capacity.
    EXPECT_EQ(static_cast<std::uint32_t>(com.ContagemResultado()), CapacityWord(c.word))
        << c.command;
    EXPECT_TRUE(Contains(CommandLog(), "[INFO] - " + std::string(c.success) + "\n"));
  }
}

// Each case resets COMKey to "0" and clears the traffic first. The reset keeps a case that sets
// the key, such as command 5 with 123456, from changing the key that later cases connect with.
// Clearing lets SentOption see only this case's request.
TEST_F(CommandTest, NetworkOptionsAndKeyAreSetAfterTheirChecks) {
  struct Case {
    int command;
    const char* value;
    int result;
    const char* sent;  // option text the clock receives, "" for none
    const char* label;
  } cases[] = {
      {2, "10.0.0.1", kResultadoOk, "GATEIPAddress=10.0.0.1", "Gateway"},
      {3, "255.255.0.0", kResultadoOk, "NetMask=255.255.0.0", "Máscara de Rede"},
      {5, "123456", kResultadoOk, "COMKey=123456", "Chave de Acesso"},
      {2, "10.0.0", kResultadoArgumento, "", "Gateway"},
      {3, "255.255.0.256", kResultadoArgumento, "", "Máscara de Rede"},
      {5, "1234567", kResultadoArgumento, "", "Chave de Acesso"},
      {5, "12a", kResultadoArgumento, "", "Chave de Acesso"},
  };
  for (const auto& c : cases) {
    sim_.ClearTraffic();
    sim_.SetOption("COMKey", "0");
    Comunica com;
    // The rejected values are a three-part address, an octet of 256, a seven-digit key and a
    // non-numeric key. Each returns kResultadoArgumento with no option sent, and logs the start
    // line followed by the "Falha ao alterar" line.
    EXPECT_EQ(Run(com, c.command, {c.value}), c.result) << c.value;
    EXPECT_EQ(SentOption(), c.sent);
    const std::string log = CommandLog();
    const std::string label = c.label;
    EXPECT_TRUE(Contains(
        log, "[INFO] - Alterando " + label + ": " + Args(std::string(", ") + c.value) + "\n"));
    if (c.result == kResultadoOk) {
      EXPECT_TRUE(Contains(log, "[INFO] - Alteração de " + label + " bem-sucedida.\n")) << log;
    } else {
      EXPECT_TRUE(Contains(log, "[ERRO] - Falha ao alterar " + label + ".\n")) << log;
    }
  }
  // The rejected cases ran last, so these values show they never overwrote the accepted gateway
  // and mask.
  EXPECT_EQ(sim_.Option("GATEIPAddress"), "10.0.0.1");
  EXPECT_EQ(sim_.Option("NetMask"), "255.255.0.0");
}

TEST_F(CommandTest, ClockRefusingAnOptionIsAFailure) {
  // The value itself is valid; only the clock's refusal of the option write makes command 2 return
  // kResultadoFalha rather than an argument error.
  sim_.AddFault({vxsim::FaultAction::kRefuse, vxsim::CMD_DEFINIR_OPCAO});
  Comunica com;
  EXPECT_EQ(Run(com, 2, {"10.0.0.1"}), kResultadoFalha);
  EXPECT_TRUE(Contains(CommandLog(), "[ERRO] - Falha ao alterar Gateway.\n"));
}

class AddressChangeTest : public CommandTest {
 protected:
  // In this mode the simulator does not answer at the new address after accepting it, so the close
  // that follows the change gets no reply.
  static vxsim::Config SilentAfterChange() {
    vxsim::Config c;
    c.address_change = vxsim::AddressChange::kSilent;
    return c;
  }
  AddressChangeTest() : CommandTest(SilentAfterChange()) {}
};

TEST_F(AddressChangeTest, AcceptedAddressEndsWithAnUnacknowledgedClose) {
  Comunica com;
  auto start = std::chrono::steady_clock::now();
  // The change itself was accepted and logged as a success. The unanswered close alone turns the
  // result into kResultadoDesconexao.
  EXPECT_EQ(Run(com, 1, {"127.0.0.3"}), kResultadoDesconexao);
  // The close goes to the new address with a wait of 0 s: no timeout is spent on it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(SentOption(), "IPAddress=127.0.0.3");
  const std::string log = CommandLog();
  EXPECT_TRUE(Contains(log, "[INFO] - Alterando IP: " + Args(", 127.0.0.3") + "\n")) << log;
  EXPECT_TRUE(Contains(log, "[INFO] - Alteração de IP bem-sucedida.\n")) << log;
}

TEST_F(CommandTest, DateAndTimeFromDigitsOrFromTheLocalClock) {
  Comunica given;
  // The 14 digits YYYYMMDDhhmmss are encoded as given, with no calendar check. The request carries
  // base::EncodeTime of those fields as one 32-bit value.
  EXPECT_EQ(Run(given, 4, {"20240230103000"}), kResultadoOk);  // 30 February is a clock date
  std::vector<std::uint8_t> sent;
  for (const auto& e : Requests()) {
    if (e.header.command == vxsim::CMD_DEFINIR_DATA_HORA)
      sent.assign(e.Payload().begin(), e.Payload().end());
  }
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(LerU32(sent.data()),
            static_cast<std::uint32_t>(base::EncodeTime(2024, 2, 30, 10, 30, 0)));
  EXPECT_TRUE(Contains(CommandLog(), "[INFO] - Alterando Data/Hora: " + Args(", 20240230103000")));
  EXPECT_TRUE(
      Contains(CommandLog(), "[INFO] - Nova Data/Hora definida especificada pelo usuário.\n"));

  Comunica local;
  // "2024-02-30-103" is not a 14-digit value, so the clock is set from local time instead. The
  // expectation is built from local time, and up to 3 seconds of drift is allowed for the time the
  // command takes.
  EXPECT_EQ(Run(local, 4, {"2024-02-30-103"}), kResultadoOk);
  std::tm now{};
  LocalTime(std::time(nullptr), &now);
  const auto expected = static_cast<std::uint32_t>(base::EncodeTime(
      now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec));
  const std::int64_t drift = static_cast<std::int64_t>(expected) - sim_.ClockTime();
  EXPECT_LE(std::abs(drift), 3);
  EXPECT_TRUE(
      Contains(CommandLog(), "[INFO] - Nova Data/Hora definida com base em horário local.\n"));
}

TEST_F(CommandTest, ReadsTheClockDateAndTimeAsText) {
  // The clock may tick while the command runs, so the text must match the decoded time from either
  // just before or just after.
  const std::uint32_t before = sim_.ClockTime();
  Comunica com;
  EXPECT_EQ(Run(com, 15), kResultadoOk);
  const std::uint32_t after = sim_.ClockTime();
  char first[32], last[32];
  base::DecodeTime(static_cast<std::int32_t>(before), first, sizeof first, false);
  base::DecodeTime(static_cast<std::int32_t>(after), last, sizeof last, false);
  const std::string text = com.TextoResultado();
  EXPECT_TRUE(text == first || text == last) << text;
  EXPECT_TRUE(Contains(CommandLog(), "[INFO] - Data/Hora obtida com sucesso.\n"));
}

// Kind 0 goes with a 14-digit document and kind 1 with an 11-digit one. A wrong check digit logs
// "Inválido" and punctuation logs "Incorreto"; in both cases no employer request is sent. A CEI
// shorter than two characters, such as "0", is stored empty.
TEST_F(CommandTest, EmployerIsWrittenAfterItsDocumentChecks) {
  struct Case {
    const char* kind;
    const char* document;
    const char* cei;
    int result;
    const char* error;
  } cases[] = {
      {"0", "11222333000181", "0", kResultadoOk, ""},
      {"1", "52998224725", "123456789012", kResultadoOk, ""},
      {"1", "52998224724", "0", kResultadoArgumento, "[ERRO] - CNPJ/CPF Inválido.\n"},
      {"0", "11222333000182", "0", kResultadoArgumento, "[ERRO] - CNPJ/CPF Inválido.\n"},
      {"0", "11.222.333/0001-81", "0", kResultadoArgumento, "[ERRO] - CNPJ/CPF Incorreto.\n"},
  };
  for (const auto& c : cases) {
    sim_.ClearTraffic();
    Comunica com;
    EXPECT_EQ(Run(com, 6, {"EMPRESA TESTE", c.kind, c.document, c.cei, "RUA A, 1"}), c.result)
        << c.document;
    bool sent = false;
    for (const auto& e : Requests()) sent |= e.header.command == vxsim::CMD_DEFINIR_EMPREGADOR;
    EXPECT_EQ(sent, c.result == kResultadoOk) << c.document;
    if (c.result == kResultadoOk) {
      vxsim::EmployerRecord stored{};
      sim_.Inspect([&](const vxsim::ClockState& s) { stored = s.Employer(); });
      const std::string cei = std::strlen(c.cei) >= 2 ? c.cei : "";
      EXPECT_EQ(stored, vxsim::MakeEmployerRecord("EMPRESA TESTE", c.kind[0] != '0', c.document,
                                                  cei, "RUA A, 1"));
      EXPECT_TRUE(Contains(CommandLog(), "[INFO] - Novo empregador definido.\n"));
    } else {
      EXPECT_TRUE(Contains(CommandLog(), c.error)) << CommandLog();
    }
  }
}

TEST_F(CommandTest, EmployerIsReadAsFiveSemicolonFields) {
  sim_.SetEmployer(vxsim::MakeEmployerRecord("ACME LTDA", false, "11222333000181", "", "Rua B"));
  Comunica cnpj;
  EXPECT_EQ(Run(cnpj, 8), kResultadoOk);
  // The fields come out as name;address;kind;document;CEI; with a trailing semicolon. Kind is
  // written as CNPJ or CPF, and an empty CEI stays as an empty field.
  EXPECT_STREQ(cnpj.TextoResultado(), "ACME LTDA;Rua B;CNPJ;11222333000181;;");

  // Fields that fill their whole width carry no NUL of their own.
  const std::string name(150, 'N'), address(100, 'A');
  // A 150-character name and a 100-character address fill their fields completely. Each must still
  // stop at its own width instead of running into the next field.
  sim_.SetEmployer(vxsim::MakeEmployerRecord(name, true, "52998224725", "123456789012", address));
  Comunica full;
  EXPECT_EQ(Run(full, 8), kResultadoOk);
  EXPECT_EQ(std::string(full.TextoResultado()),
            name + ";" + address + ";CPF;52998224725;123456789012;");
}

TEST_F(CommandTest, RevokesAdministrators) {
  vxsim::UserSpec admin;
  admin.pis = "12011111112";
  admin.name = "ADMIN";
  admin.administrator = true;
  sim_.AddUser(admin);
  ASSERT_EQ(CapacityWord(vxsim::kWordAdministrators), 1u);
  Comunica com;
  // Command 7 clears the administrator flag, so the administrators word drops from 1 to 0.
  EXPECT_EQ(Run(com, 7), kResultadoOk);
  EXPECT_EQ(CapacityWord(vxsim::kWordAdministrators), 0u);
  EXPECT_TRUE(Contains(CommandLog(), "[INFO] - Remoção de administradores bem-sucedida.\n"));
}

// Every failure of one exchange ends as a result code, with the text result and count cleared.
TEST_F(CommandTest, FailedExchangesEndAsResultCodes) {
  // TIMEOUT=1 keeps each silent case to a one-second wait instead of the 10 s default.
  Settings("TIMEOUT=1\n");
  struct Case {
    const char* name;
    vxsim::FaultAction action;
    std::uint16_t on;
    int command;
    int result;
    std::vector<std::string> lines;
  } cases[] = {
      {"refused read",
       vxsim::FaultAction::kRefuse,
       vxsim::CMD_LER_OPCAO,
       13,
       kResultadoFalha,
       {"[ERRO] - Falha ao obter endereço IP.\n"}},
      {"silent read",
       vxsim::FaultAction::kSilent,
       vxsim::CMD_LER_CAPACIDADES,
       18,
       kResultadoFalha,
       {"[ERRO] - Falha ao obter quantidade de empregados.\n"}},
      // A datagram shorter than a header is no reply: the clock stays silent.
      {"short option reply",
       vxsim::FaultAction::kShortReply,
       vxsim::CMD_LER_OPCAO,
       16,
       kResultadoFalha,
       {"[ERRO] - Falha ao obter Status.\n"}},
      {"short capacities reply",
       vxsim::FaultAction::kShortReply,
       vxsim::CMD_LER_CAPACIDADES,
       39,
       kResultadoFalha,
       {"[ERRO] - Falha ao obter capacidade máxima de usuários.\n"}},
      {"short connect reply", vxsim::FaultAction::kShortReply, vxsim::CMD_CONECTAR, 13,
       kResultadoSemSessao, {}},
      {"refused connect",
       vxsim::FaultAction::kRefuse,
       vxsim::CMD_CONECTAR,
       13,
       kResultadoSemSessao,
       {}},
      {"silent close",
       vxsim::FaultAction::kSilent,
       vxsim::CMD_DESCONECTAR,
       13,
       kResultadoDesconexao,
       {"[INFO] - Endereço IP obtido com sucesso.\n"}},
      {"short close reply",
       vxsim::FaultAction::kShortReply,
       vxsim::CMD_DESCONECTAR,
       13,
       kResultadoDesconexao,
       {"[INFO] - Endereço IP obtido com sucesso.\n"}},
  };
  // Presetting FALHA shows that every failure path clears the text. The log is checked only from
  // its size before the command. Failures inside a session log their own error line and connect
  // failures log nothing. When only the close fails, the body's success line still appears, but
  // the result becomes kResultadoDesconexao.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.ClearFaults();
    sim_.AddFault({c.action, c.on});
    const std::size_t before = CommandLog().size();
    Comunica com;
    std::strcpy(com.TextoResultado(), "FALHA");
    EXPECT_EQ(Run(com, c.command), c.result);
    EXPECT_STREQ(com.TextoResultado(), "");
    EXPECT_EQ(com.ContagemResultado(), 0);
    const std::string log = CommandLog().substr(before);
    for (const auto& line : c.lines) EXPECT_TRUE(Contains(log, line)) << log;
    if (c.lines.empty()) {
      EXPECT_EQ(log, "");  // a session that never opened logs nothing
    }
  }
}

TEST_F(CommandTest, FailureTheBodyReportedIsNotMaskedByAFailedClose) {
  Settings("TIMEOUT=1\n");
  sim_.AddFault({vxsim::FaultAction::kRefuse, vxsim::CMD_LER_OPCAO});
  sim_.AddFault({vxsim::FaultAction::kSilent, vxsim::CMD_DESCONECTAR});
  Comunica com;
  // The body failure and the close failure happen together. The body's kResultadoFalha is
  // returned, not the close's kResultadoDesconexao.
  EXPECT_EQ(Run(com, 13), kResultadoFalha);
}

TEST_F(CommandTest, NumberWithoutBodyOpensAndClosesASession) {
  Comunica com;
  // Command 29 has no body. It still opens and closes a session with nothing sent in between, and
  // answers kResultadoInesperado.
  EXPECT_EQ(Run(com, 29), kResultadoInesperado);
  EXPECT_EQ(RequestCodes(),
            (std::vector<std::uint16_t>{vxsim::CMD_CONECTAR, vxsim::CMD_DESCONECTAR}));

  Settings("TIMEOUT=1\n");
  sim_.AddFault({vxsim::FaultAction::kSilent, vxsim::CMD_DESCONECTAR});
  Comunica unclosed;
  // Unlike a body failure, the unexpected-command result gives way to the disconnection result
  // when the close goes unanswered.
  EXPECT_EQ(Run(unclosed, 29), kResultadoDesconexao);
}

}  // namespace
}  // namespace vexor
