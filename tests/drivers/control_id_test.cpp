/*
 * Drives TControl_Id_IdClass end to end against an in-process HTTP clock simulator, covering
 * employee registration, employee removal and AFD export. Each case is judged by the requests the
 * simulator recorded, the users it stores, the files left in a temporary directory and the lines
 * caught by a RecordingLog. Every driver comes from Driver(), which sets no waiting time, gives
 * the AFD download a 500 ms bound and pins the clock to FixedTime(second), so export file names
 * are known in advance. Each operation runs login, then its own request, then logout, and most
 * cases check that no session stays open on any path. sim.Script swaps the simulator's answer for
 * one resource, so a case can provoke error statuses, redirects, or downloads that drop, stall or
 * drip.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "IdClassSimulator.h"
#include "StalledListener.h"
#include "TestSupport.h"
#include "drivers/ControlIdIdClass.h"

namespace pontalis {
namespace {

using idsim::IdClassSimulator;
using idsim::Reply;
using testing::FilesIn;
using testing::ReadFile;
using testing::RecordingLog;
using testing::RefusedPort;
using testing::TempDir;

// Builds the fixed local time the driver sees as "now". The year is stored as 2024 - 1900 = 124
// and tm_mon is zero-based, so 5 is June: FixedTime(7) is 2024-06-20 14:33:07.
std::tm FixedTime(int second) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 5;
  t.tm_mday = 20;
  t.tm_hour = 14;
  t.tm_min = 33;
  t.tm_sec = second;
  return t;
}

// The fixture owns the simulator, the log and the REST helper, so every driver built in a case
// talks to the same clock and writes to the same log.
class ControlIdTest : public ::testing::Test {
 protected:
  // A 5 ms pause between REST retries keeps failing cases fast. Drivers are built after this line,
  // so they all see the short pause.
  ControlIdTest() { rest.RetryPauseMs = 5; }

  // A fresh driver for each call. waiting_ms 0 drops any wait, and afd_timeout_ms 500 is the idle
  // bound that a stalled download runs into. The now lambda reads the fixture's second each time
  // it is called.
  TControl_Id_IdClass Driver() {
    IdClassSettings settings;
    settings.waiting_ms = 0;
    settings.afd_timeout_ms = 500;
    settings.now = [this] { return FixedTime(second); };
    return TControl_Id_IdClass(rest, log, settings);
  }

  // Registers with the fixed bars "778899", code "42" and password "123456". These values reappear
  // as "bars", "code" and "password" in the bodies the cases expect.
  int Cadastrar(const std::string& nome, const std::string& pis, const std::string& modelo,
                const std::string& cpf = "52998224725") {
    return Driver().Control_Id_IdClass_CadastrarEmpregado(sim.Address(), "778899", "42", nome,
                                                          "123456", pis, cpf, modelo);
  }

  // Returns null when no request reached the resource; otherwise it parses the body of the latest
  // request.
  Json LastBody(const std::string& resource) {
    auto requests = sim.RequestsTo(resource);
    if (requests.empty()) return nullptr;
    return Json::parse(requests.back().body, nullptr, false);
  }

  IdClassSimulator sim;
  RecordingLog log;
  TRestPadrao rest;
  // Becomes the seconds of FixedTime. The export cases expect files named ..._14_07.txt from it,
  // so the name carries hour 14 and this 7, not the minute 33.
  int second = 7;
};

TEST_F(ControlIdTest, RegistersInTheFormOfTheModel) {
  struct Row {
    const char* modelo;
    bool mode671;
  };
  // Only the exact text "IDCLASS671" switches to 671 mode. Lowercase "idclass671" and the empty
  // model are sent the plain way, without mode=671 and without a cpf member.
  const Row rows[] = {{"IDCLASS", false}, {"IDCLASS671", true}, {"idclass671", false}, {"", false}};
  // Each row increments pis before use, so the first PIS is 10000000002. It is sent as
  // "010000000002", and the clock gets it back as the number 10000000002.
  std::uint64_t pis = 10000000001;
  for (const Row& row : rows) {
    ++pis;
    const std::string pis_text = "0" + std::to_string(pis);
    EXPECT_EQ(Cadastrar("Ana Souza", pis_text, row.modelo), 1) << row.modelo;
    auto add = sim.RequestsTo("add_users.fcgi").back();
    EXPECT_EQ(add.QueryParam("mode"), row.mode671 ? "671" : "") << row.modelo;
    EXPECT_EQ(add.Header("Content-Type"), "application/json");
    // The exact bytes are compared, so member order and the absence of spaces matter. In 671 mode
    // the CPF goes in as a number between pis and rfid.
    std::string expected =
        R"({"users":[{"admin":false,"bars":"778899","code":42,"name":"Ana Souza",)"
        R"("password":"123456","pis":)" +
        std::to_string(pis) + "," + (row.mode671 ? R"("cpf":52998224725,)" : "") +
        R"("rfid":0,"templates":[]}]})";
    EXPECT_EQ(add.body, expected) << row.modelo;
    ASSERT_TRUE(sim.Users().contains(pis));
    EXPECT_EQ(sim.Users().at(pis).mode671, row.mode671);
  }
  EXPECT_TRUE(log.lines.empty());
  // Every operation logged in and out again.
  EXPECT_EQ(sim.RequestsTo("login.fcgi").size(), 4u);
  EXPECT_EQ(sim.RequestsTo("logout.fcgi").size(), 4u);
  EXPECT_EQ(sim.OpenSessions(), 0u);
  auto login = sim.RequestsTo("login.fcgi").front();
  EXPECT_EQ(login.body, R"({"login":"admin","password":"zulop"})");
  EXPECT_EQ(sim.RequestsTo("logout.fcgi").front().body, "{}");
  // The logout must close the very session the add request used.
  EXPECT_EQ(sim.RequestsTo("logout.fcgi").front().QueryParam("session"),
            sim.RequestsTo("add_users.fcgi").front().QueryParam("session"));
}

TEST_F(ControlIdTest, CutsThePisToWhatTheClockTakes) {
  struct Row {
    const char* given;
    std::uint64_t sent;
  };
  // The PIS is turned into a number of at most 12 digits. "1234567890123" keeps its last twelve
  // digits and becomes 234567890123. "00012345678" loses its leading zeros and becomes 12345678.
  const Row rows[] = {{"012345678901", 12345678901},
                      {"12345678901", 12345678901},
                      {"1234567890123", 234567890123},
                      {"00012345678", 12345678}};
  for (const Row& row : rows) {
    EXPECT_EQ(Cadastrar("Bia", row.given, "IDCLASS"), 1) << row.given;
    EXPECT_EQ(LastBody("add_users.fcgi")["users"][0]["pis"], row.sent) << row.given;
  }
}

TEST_F(ControlIdTest, SendsNamesSafelyAsAscii) {
  struct Row {
    const char* nome;
    const char* sent;
  };
  // Accented letters fold to plain ASCII, and a character with no ASCII form, like 李, becomes '?'.
  // Quotes stay in the name but are escaped, so the third row remains one name and cannot add an
  // "admin" member.
  const Row rows[] = {
      {"José Conceição Ñandú", "Jose Conceicao Nandu"},
      {"Ana \"Nina\" Souza", "Ana \"Nina\" Souza"},
      {"x\",\"admin\":true,\"y\":\"", "x\",\"admin\":true,\"y\":\""},
      {"Zoë 李", "Zoe ?"},
  };
  std::uint64_t pis = 20000000000;
  for (const Row& row : rows) {
    ++pis;
    EXPECT_EQ(Cadastrar(row.nome, std::to_string(pis), "IDCLASS"), 1) << row.nome;
    Json user = LastBody("add_users.fcgi")["users"][0];
    EXPECT_EQ(user["name"], row.sent);
    EXPECT_EQ(user["admin"], false);
    // Eight members are expected: admin, bars, code, name, password, pis, rfid and templates. A
    // ninth would mean the name leaked into the object.
    EXPECT_EQ(user.size(), 8u) << user.dump();
    EXPECT_EQ(sim.Users().at(pis).name, row.sent);
  }
}

// An empty code cannot become a number. The driver then posts an empty body, logs "JSON inválido",
// gets a 400 from the clock and returns 0, and no user is stored.
TEST_F(ControlIdTest, RegistrationWithoutNumericCodeGoesOutWithoutBody) {
  EXPECT_EQ(Driver().Control_Id_IdClass_CadastrarEmpregado(sim.Address(), "1", "", "Ana", "1",
                                                           "012345678901", "", "IDCLASS"),
            0);
  auto add = sim.RequestsTo("add_users.fcgi");
  ASSERT_EQ(add.size(), 1u);
  EXPECT_EQ(add[0].body, "");
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].second, "Erro ao enviar funcionário para o Rep.  JSON inválido");
  EXPECT_TRUE(log.lines[1].second.starts_with("Erro ao enviar funcionário para o Rep.  HTTP 400"));
  EXPECT_TRUE(sim.Users().empty());
}

// What counts as success: a 2xx answer of exactly {} (blanks around it
// allowed), or an element carrying the success text, whatever the status.
// Every failure is logged with the answer's status and start, and every
// operation logs out again.
TEST_F(ControlIdTest, OnlyARealSuccessCountsAndEveryPathLogsOut) {
  struct Row {
    Reply reply;
    int result;
    std::vector<std::string> element_lines;  // without prefix
  };
  // Builds a JSON-typed reply with the given status and body.
  const auto answer = [](int status, const std::string& body) {
    return Reply{status, "application/json", body};
  };
  // Each row lists the scripted reply, the result expected and the element texts logged before the
  // final status line. Note that 503 with {} fails, and so does {}x, which is not exactly {}.
  const std::vector<Row> rows = {
      {answer(200, "{}"), 1, {}},
      {answer(201, " {} \r\n"), 1, {}},
      {answer(200, ""), 0, {}},
      {answer(200, "[]"), 0, {}},
      {answer(500, ""), 0, {}},
      {answer(503, "{}"), 0, {}},
      {answer(200, "{}x"), 0, {"{}x"}},
      // The REST helper hands {"result":["{}"]} over as the text {}: not an
      // answer of nothing.
      {answer(200, R"({"result":["{}"]})"), 0, {"{}"}},
      {answer(400, R"({"error":"falha interna"})"), 0, {"falha interna"}},
      {answer(200, R"([{"e":"falha 1"},{"code":7}])"), 0, {"falha 1", "7"}},
  };
  struct Operation {
    const char* resource;
    const char* success_text;
    std::string prefix;
    std::function<int()> run;
  };
  // Each operation comes with the text that counts as success for it, such as an
  // already-registered PIS or an unknown user, and with the prefix of its error lines.
  const Operation operations[] = {
      {"add_users.fcgi", "PIS já cadastrado: 1", "Erro ao enviar funcionário para o Rep.  ",
       [this] { return Cadastrar("Caio", "012345678901", "IDCLASS"); }},
      {"remove_users.fcgi", "usuario não encontrado", "Erro ao excluir o funcionário do Rep.  ",
       [this] {
         return Driver().Control_Id_IdClass_ExcluirEmpregado(sim.Address(), "012345678901",
                                                             "IDCLASS", "");
       }},
  };
  for (const Operation& op : operations) {
    // The shared rows are copied per operation so that the two rows built from that operation's
    // success text can be added.
    std::vector<Row> table = rows;
    // The success text, whatever the status and the member's name, also
    // beside a failing element.
    table.push_back({answer(400, R"({"error":")" + std::string(op.success_text) + R"("})"), 1, {}});
    table.push_back(
        {answer(200, R"([{"x":")" + std::string(op.success_text) + R"("},{"e":"outra"}])"),
         1,
         {"outra"}});
    for (const Row& row : table) {
      log.lines.clear();
      // Counted before the call so that exactly one more logout can be required, whatever the
      // outcome.
      const size_t logouts = sim.RequestsTo("logout.fcgi").size();
      sim.Script(op.resource, row.reply);
      EXPECT_EQ(op.run(), row.result) << op.resource << " " << row.reply.body;
      std::vector<std::string> expected;
      for (const std::string& text : row.element_lines) expected.push_back(op.prefix + text);
      // Every failure ends with one line giving the status and the quoted body, after any element
      // lines.
      if (row.result == 0) {
        expected.push_back(op.prefix + "HTTP " + std::to_string(row.reply.status) +
                           ", resposta: \"" + row.reply.body + "\"");
      }
      std::vector<std::string> logged;
      for (const auto& [kind, msg] : log.lines) {
        EXPECT_EQ(kind, "Erro ");
        logged.push_back(msg);
      }
      EXPECT_EQ(logged, expected) << op.resource << " " << row.reply.body;
      EXPECT_EQ(sim.RequestsTo("logout.fcgi").size(), logouts + 1) << row.reply.body;
      EXPECT_EQ(sim.OpenSessions(), 0u) << row.reply.body;
    }
  }
}

// A clock that answers a change with a redirect did not take it: the page
// the redirect leads to answering {} (a POST turned into a GET on the way,
// or a POST sent on to another resource) is no success.
TEST_F(ControlIdTest, RedirectedAnswerIsNoSuccess) {
  ASSERT_EQ(Cadastrar("Caio", "012345678901", "IDCLASS"), 1);
  // 303 turns the POST into a GET and 307 keeps it, so both ways of reaching the page are covered,
  // along with plain 302.
  for (const int status : {302, 303, 307}) {
    for (const char* resource : {"add_users.fcgi", "remove_users.fcgi"}) {
      log.lines.clear();
      // Requests are cleared each round, which is why a single logout and a single pagina.html
      // request are expected below.
      sim.ClearRequests();
      Reply redirect{status, "application/json", ""};
      redirect.headers = {{"Location", "/pagina.html"}};
      sim.Script(resource, redirect);
      sim.Script("pagina.html", Reply{200, "application/json", "{}"});
      const bool add = std::string(resource) == "add_users.fcgi";
      const int result = add ? Cadastrar("Dora", "012345678902", "IDCLASS")
                             : Driver().Control_Id_IdClass_ExcluirEmpregado(
                                   sim.Address(), "012345678901", "IDCLASS", "");
      EXPECT_EQ(result, 0) << status << " " << resource;
      EXPECT_EQ(sim.RequestsTo("pagina.html").size(), 1u) << status << " " << resource;
      ASSERT_EQ(log.lines.size(), 1u) << status << " " << resource;
      EXPECT_EQ(log.lines[0].second, std::string(add ? "Erro ao enviar funcionário para o Rep.  "
                                                     : "Erro ao excluir o funcionário do Rep.  ") +
                                         "HTTP 200 após redirecionamento, resposta: \"{}\"");
      EXPECT_EQ(sim.RequestsTo("logout.fcgi").size(), 1u);
      EXPECT_EQ(sim.OpenSessions(), 0u);
    }
  }
  // The clock still holds the one employee it took, and not the other.
  const auto users = sim.Users();
  ASSERT_EQ(users.size(), 1u);
  // 12345678901 comes from the first registration ("012345678901"). No round stored Dora's
  // 12345678902.
  EXPECT_EQ(users.begin()->first, 12345678901u);
}

TEST_F(ControlIdTest, LongRefusalIsLoggedWithTheStartOfItsBody) {
  // The body is 312 characters long. The log line keeps only its first 200, quoted.
  const std::string body = R"({"error":")" + std::string(300, 'x') + "\"}";
  sim.Script("add_users.fcgi", Reply{500, "application/json", body});
  EXPECT_EQ(Cadastrar("Caio", "012345678901", "IDCLASS"), 0);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1].second, "Erro ao enviar funcionário para o Rep.  HTTP 500, resposta: \"" +
                                     body.substr(0, 200) + "\"");
}

// Without a session token no request but the login goes out, for any
// operation; the failure is logged once.
TEST_F(ControlIdTest, NoSessionTokenNoFurtherRequest) {
  // Each reply lacks a usable session: empty or missing, a non-string or empty value, a wrong key,
  // an array, a refused login, or plain text.
  const Reply logins[] = {
      Reply{200, "application/json", ""},
      Reply{200, "application/json", "{}"},
      Reply{200, "application/json", "[]"},
      Reply{200, "application/json", R"({"token":"abc"})"},
      Reply{200, "application/json", R"({"session":""})"},
      Reply{200, "application/json", R"({"session":7})"},
      Reply{200, "application/json", R"(["abc"])"},
      Reply{401, "application/json", R"({"error":"Usuário ou senha inválidos"})"},
      Reply{200, "text/plain", "sessao"},
  };
  TempDir dir;
  const std::function<int()> operations[] = {
      [this] { return Cadastrar("Davi", "012345678901", "IDCLASS"); },
      [this] {
        return Driver().Control_Id_IdClass_ExcluirEmpregado(sim.Address(), "012345678901",
                                                            "IDCLASS", "");
      },
      [&] {
        return Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0", dir.str());
      },
  };
  for (const Reply& login : logins) {
    for (const auto& operation : operations) {
      log.lines.clear();
      sim.ClearRequests();
      sim.Script("login.fcgi", login);
      EXPECT_EQ(operation(), 0) << login.body;
      // Exactly one line must be logged: the session message, with kind "Erro" and no trailing
      // blank.
      ASSERT_EQ(log.lines.size(), 1u) << login.body;
      EXPECT_EQ(log.lines[0],
                std::make_pair(std::string("Erro"),
                               std::string("Não foi possóvel recuperar a sessão, verifique as "
                                           "configurações de rede!")));
      const auto requests = sim.Requests();
      // Only the login request may reach the clock. Without a session there is also no logout to
      // send.
      ASSERT_EQ(requests.size(), 1u) << login.body;
      EXPECT_EQ(requests[0].path, "login.fcgi");
    }
  }
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// A token is sent as one query value, whatever characters it holds.
TEST_F(ControlIdTest, SessionTokenWithCharactersNotAllowedInAUrl) {
  // The token holds a space, '&', '#', '/', a non-ASCII letter, '%' and '+'. Unencoded, the '&'
  // would add mode=671 and the '#' would cut the query short.
  const std::string token = "a b&mode=671#x/é%+";
  sim.SetNextSession(token);
  EXPECT_EQ(Cadastrar("Ivo", "012345678901", "IDCLASS"), 1);
  const auto add = sim.RequestsTo("add_users.fcgi").back();
  EXPECT_EQ(add.QueryParam("session"), token);
  EXPECT_EQ(add.QueryParam("mode"), "") << "the token must not add a parameter";
  EXPECT_EQ(add.query.find_first_of(" #"), std::string::npos) << add.query;
  EXPECT_EQ(sim.RequestsTo("logout.fcgi").back().QueryParam("session"), token);
  EXPECT_EQ(sim.OpenSessions(), 0u);
  EXPECT_TRUE(log.lines.empty());
}

// An error raised after the login still closes the session.
TEST_F(ControlIdTest, ErrorAfterTheLoginIsRaisedAndStillLogsOut) {
  // A success status whose array holds a plain string instead of an object makes the driver throw.
  // Before that it logs the URL it called, and it still logs out.
  sim.Script("add_users.fcgi", Reply{200, "application/json", R"(["sem objeto"])"});
  EXPECT_THROW(Cadastrar("Eva", "012345678901", "IDCLASS"), std::exception);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(
      log.lines[0].second.starts_with("Erro ao conectar ao Add Funcionário .: Url: https://" +
                                      sim.Address() + "/add_users.fcgi?session="))
      << log.lines[0].second;
  EXPECT_EQ(sim.RequestsTo("logout.fcgi").size(), 1u);

  log.lines.clear();
  // "0abc" is no number, so the removal throws while building its request. The second logout shows
  // the session was still closed.
  EXPECT_THROW(Driver().Control_Id_IdClass_ExcluirEmpregado(sim.Address(), "0abc", "IDCLASS", ""),
               std::exception);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].second.starts_with("Erro ao Excluir o funcionário.  Pis:0abcnúmero"))
      << log.lines[0].second;
  EXPECT_EQ(sim.RequestsTo("logout.fcgi").size(), 2u);
  EXPECT_EQ(sim.OpenSessions(), 0u);
}

// One driver is used for all three calls against a port that refuses connections. Sessao() stays
// empty, and each call logs the same session line once.
TEST_F(ControlIdTest, UnreachableClockCostsOneLoginAndItsRetry) {
  RefusedPort refused;
  TempDir dir;
  auto driver = Driver();
  EXPECT_EQ(driver.Control_Id_IdClass_CadastrarEmpregado(refused.Address(), "1", "42", "Fia",
                                                         "123456", "012345678901", "", "IDCLASS"),
            0);
  EXPECT_EQ(driver.Sessao(), "");
  EXPECT_EQ(
      driver.Control_Id_IdClass_ExcluirEmpregado(refused.Address(), "012345678901", "IDCLASS", ""),
      0);
  EXPECT_EQ(driver.Control_Id_IdClass_ExportaAFDRegistro3(refused.Address(), "0", dir.str()), 0);
  const std::pair<std::string, std::string> line{
      "Erro", "Não foi possóvel recuperar a sessão, verifique as configurações de rede!"};
  EXPECT_EQ(log.lines, (std::vector{line, line, line}));
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// A clock that refuses the connection or never completes the TCP or TLS
// handshake fails within the connect time-out, not the request time-out:
// at most two attempts and the pause between them.
TEST_F(ControlIdTest, DeadClockCostsTwoConnectTimeOutsPerCall) {
  // The one-second retry pause sets the lower bound on the elapsed time. The one-second connect
  // time-out keeps the upper bound far below the request time-out.
  rest.RetryPauseMs = 1000;
  rest.ConnectTimeout = 1000;  // the request time-out stays 30 s
  RefusedPort refused;
  idsim::StalledListener no_tcp(idsim::StalledListener::Stage::kTcp);
  idsim::StalledListener no_tls(idsim::StalledListener::Stage::kTls);
  const std::pair<const char*, std::string> clocks[] = {{"refused", refused.Address()},
                                                        {"no TCP handshake", no_tcp.Address()},
                                                        {"no TLS handshake", no_tls.Address()}};
  // Each kind of dead clock gets a fresh driver and its own measured duration.
  for (const auto& [name, address] : clocks) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Driver().Control_Id_IdClass_CadastrarEmpregado(address, "1", "42", "Fia", "123456",
                                                             "012345678901", "", "IDCLASS"),
              0)
        << name;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_GE(ms, 1000) << name << ": the retry comes a second later";
    // 2 x (connect time-out + 1 s) is 4 s; the margin is for a loaded machine,
    // far below the 61 s of two request time-outs.
    EXPECT_LT(ms, 8000) << name;
  }
}

// The Portaria 671 clock knows its users by CPF: a removal without one
// would name nobody and be answered as done. Nothing is sent.
TEST_F(ControlIdTest, Model671RemovalWithAnEmptyCpfIsNotSent) {
  // A blank CPF of spaces is treated the same as an empty one.
  for (const char* cpf : {"", "   "}) {
    log.lines.clear();
    EXPECT_EQ(Driver().Control_Id_IdClass_ExcluirEmpregado(sim.Address(), "012345678901",
                                                           "IDCLASS671", cpf),
              0);
    // No request at all may reach the clock, not even a login.
    EXPECT_TRUE(sim.Requests().empty()) << "not even a login";
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].second,
              "Erro ao excluir o funcionário do Rep.  funcionário sem CPF: não enviado");
  }
}

TEST_F(ControlIdTest, RemovesByPisOrByCpfForTheModel671) {
  ASSERT_EQ(Cadastrar("Gil", "012345678901", "IDCLASS"), 1);
  // Hugo's CPF "01234567890" is what the 671 removal below sends, as the number 1234567890.
  ASSERT_EQ(Cadastrar("Hugo", "023456789012", "IDCLASS671", "01234567890"), 1);
  EXPECT_EQ(
      Driver().Control_Id_IdClass_ExcluirEmpregado(sim.Address(), "012345678901", "IDCLASS", "99"),
      1);
  // The plain model removes by PIS, even though a CPF "99" is given.
  EXPECT_EQ(sim.RequestsTo("remove_users.fcgi").back().body, R"({"users":[12345678901]})");
  EXPECT_EQ(Driver().Control_Id_IdClass_ExcluirEmpregado(sim.Address(), "023456789012",
                                                         "IDCLASS671", "01234567890"),
            1);
  EXPECT_EQ(sim.RequestsTo("remove_users.fcgi").back().body, R"({"users":[1234567890]})");
  // The 671 removal names users by CPF and carries no mode parameter, unlike the 671 registration.
  EXPECT_FALSE(sim.RequestsTo("remove_users.fcgi").back().HasQueryParam("mode"));
  EXPECT_TRUE(sim.Users().empty());
  // A user the clock does not know counts as removed.
  EXPECT_EQ(
      Driver().Control_Id_IdClass_ExcluirEmpregado(sim.Address(), "012345678901", "IDCLASS", ""),
      1);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(sim.OpenSessions(), 0u);
}

TEST_F(ControlIdTest, SavesTheAfdAnswerUnderATimeNamedFile) {
  // Two punches follow the clock's own records, so they take NSR 3 and 4.
  sim.AddPunch({2024, 6, 20, 8, 1}, 12345678901);
  sim.AddPunch({2024, 6, 20, 12, 2}, 23456789012);
  TempDir dir;
  // Asking from NSR 4 sends {"initial_nsr":4}. The saved file is the clock's answer from there on,
  // plus a final CRLF.
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "4", dir.str()), 1);
  // The name is built from the pinned now: year, month, day, hour 14 and the fixture's second 7.
  const auto file = dir.path() / "2024_06_20_14_07.txt";
  ASSERT_EQ(FilesIn(dir.path()), std::vector{file});
  const std::string content = ReadFile(file);
  EXPECT_EQ(content, sim.Afd(4) + "\r\n");
  // NSR 1 and 2 are the clock's employer and clock-setting records.
  EXPECT_NE(content.find("\r\n0000000043200620241202023456789012\r\n"), std::string::npos);
  EXPECT_EQ(content.find("0000000033"), std::string::npos);  // before the asked NSR
  auto afd = sim.RequestsTo("get_afd.fcgi").back();
  EXPECT_EQ(afd.body, R"({"initial_nsr":4})");
  // The AFD request also names its charset, while the add request above sends bare
  // application/json.
  EXPECT_EQ(afd.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(sim.OpenSessions(), 0u);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ControlIdTest, AfdInThePortaria671Layout) {
  // With 671 layout, each punch line carries an ISO date with offset and a CPF, followed by a CRC.
  sim.SetAfd671(true);
  sim.AddPunch({2024, 6, 20, 8, 1}, 12345678901, 52998224725);
  TempDir dir;
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "3", dir.str()), 1);
  const std::string content = ReadFile(dir.path() / "2024_06_20_14_07.txt");
  const std::string line = "00000000332024-06-20T08:01:00-0300052998224725";
  char crc[8];
  // The CRC-16/Kermit of the line is written as four uppercase hex digits and must follow the line
  // directly. The buffer has room for those four digits and the terminator.
  std::snprintf(crc, sizeof crc, "%04X", idsim::Crc16Kermit(line));
  EXPECT_NE(content.find("\r\n" + line + crc + "\r\n"), std::string::npos) << content;
}

// Both exports run at the same pinned second and so write the same file name. The second export
// overwrites the first.
TEST_F(ControlIdTest, EmptyAfdAnswerAndSameSecondOverwrite) {
  TempDir dir;
  sim.Script("get_afd.fcgi", Reply{200, "text/plain", "primeiro"});
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0", dir.str()), 1);
  sim.Script("get_afd.fcgi", Reply{200, "text/plain", ""});
  // An empty answer still writes the file, with just CRLF, but returns -1 instead of 1.
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0", dir.str()), -1);
  ASSERT_EQ(FilesIn(dir.path()).size(), 1u);
  EXPECT_EQ(ReadFile(dir.path() / "2024_06_20_14_07.txt"), "\r\n");
  EXPECT_EQ(sim.RequestsTo("get_afd.fcgi").front().body, R"({"initial_nsr":0})");
}

TEST_F(ControlIdTest, FailedDownloadIsLoggedAndStillLogsOut) {
  TempDir dir;
  // The dropped connection, the missing directory, the 401 and the stalled stream below each
  // return 0 and each log the same line, with kind "Erro " and a trailing blank.
  sim.Script("get_afd.fcgi", Reply{200, "text/plain", "", 0, /*drop=*/true});
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0", dir.str()), 0);
  // A directory that does not exist.
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0",
                                                            (dir.path() / "no" / "such").string()),
            0);
  // An error status (here a session the clock no longer knows): the
  // clock's error answer is not saved as an AFD.
  sim.Script("get_afd.fcgi", Reply{401, "application/json", R"({"error":"Sessão inválida"})"});
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0", dir.str()), 0);
  // A clock that stops sending runs into the download's idle time-out.
  sim.Script("get_afd.fcgi", Reply{200, "text/plain", "never", Reply::kForever});
  // The fixture driver's 500 ms idle bound ends this download.
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0", dir.str()), 0);
  const std::pair<std::string, std::string> line{"Erro ", "Erro ao Exportar o arquivo de AFD"};
  EXPECT_EQ(log.lines, (std::vector{line, line, line, line}));
  EXPECT_TRUE(FilesIn(dir.path()).empty());
  EXPECT_EQ(sim.OpenSessions(), 0u);
}

// Every call of the clock fails when its answer came through a redirect:
// the login (no session of this clock) and the AFD download (another page,
// even an empty 2xx one, is no AFD).
TEST_F(ControlIdTest, RedirectedLoginOrDownloadFails) {
  TempDir dir;
  sim.AddPunch({2024, 6, 20, 8, 1}, 12345678901);
  for (const char* resource : {"login.fcgi", "get_afd.fcgi"}) {
    // One page is empty and one holds a line of text. For the login, the page always offers a
    // session, and the export must fail anyway.
    for (const char* page : {"", "0000000013200620240801012345678901"}) {
      log.lines.clear();
      sim.ClearRequests();
      Reply redirect{302, "text/plain", ""};
      redirect.headers = {{"Location", "/pagina.html"}};
      sim.Script(resource, redirect);
      sim.Script("pagina.html",
                 Reply{200, "text/plain",
                       std::string(resource) == "login.fcgi" ? std::string(R"({"session":"abc"})")
                                                             : std::string(page)});
      EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0", dir.str()), 0)
          << resource << " " << page;
      EXPECT_EQ(sim.RequestsTo("pagina.html").size(), 1u) << resource;
      EXPECT_TRUE(FilesIn(dir.path()).empty()) << resource;
      EXPECT_EQ(sim.OpenSessions(), 0u) << resource;
      // The cases only require some line to be logged. The text differs between the login and the
      // download.
      EXPECT_FALSE(log.lines.empty()) << resource;
    }
  }
}

// A download has bounds of its own besides the idle time-out: its size, and
// its whole length for a clock that drips bytes just fast enough never to be
// idle. Past either, it fails, its file goes, and the line says which.
TEST_F(ControlIdTest, DownloadBeyondItsSizeOrTimeBoundFails) {
  TempDir dir;
  // 100000 punches make an answer far beyond the 64 KiB bound, so the size bound, and not the
  // time, stops this download.
  sim.AddPunches(100000, {2024, 1, 3, 0, 0}, 10000000000);
  IdClassSettings settings;
  settings.waiting_ms = 0;
  settings.afd_timeout_ms = 60000;  // only the size bound ends it, however loaded the machine
  settings.afd_max_bytes = 64 * 1024;
  settings.now = [] { return FixedTime(1); };
  EXPECT_EQ(TControl_Id_IdClass(rest, log, settings)
                .Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "1", dir.str()),
            0);
  EXPECT_TRUE(FilesIn(dir.path()).empty());
  ASSERT_FALSE(log.lines.empty());
  // 64 * 1024 = 65536, the figure named in the line.
  EXPECT_EQ(log.lines.front().second,
            "Download do AFD interrompido: resposta com mais de 65536 bytes");

  log.lines.clear();
  Reply drip{200, "text/plain", ""};
  // One byte every 200 ms never leaves the stream idle for the 500 ms bound. Only afd_max_ms 2000
  // can end it, about ten bytes in.
  drip.stream = [](std::string& out) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    out += "0";
    return true;
  };
  sim.Script("get_afd.fcgi", drip);
  settings.afd_max_bytes = 1024 * 1024;
  settings.afd_max_ms = 2000;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TControl_Id_IdClass(rest, log, settings)
                .Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "1", dir.str()),
            0);
  const auto took = std::chrono::steady_clock::now() - start;
  // Ten seconds leaves room for a loaded machine, while still showing that the 2 s bound cut the
  // download short.
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(FilesIn(dir.path()).empty());
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.front().second, "Download do AFD interrompido: mais de 2 s");
  EXPECT_EQ(sim.OpenSessions(), 0u);
}

// The first collection of a clock used for years: two million records,
// about 72 MB, more than any answer kept in memory may hold. The answer goes
// to the file as it arrives; only a clock that stops sending fails it.
TEST_F(ControlIdTest, TwoMillionRecordAfdIsWrittenAsItArrives) {
  constexpr std::uint64_t kPunches = 2'000'000;
  const idsim::DateTime start{2024, 1, 3, 0, 0};
  // AddPunches returns the NSR of the first punch it added, which is used below to rebuild the
  // expected lines.
  const std::uint64_t first = sim.AddPunches(kPunches, start, 10000000000);
  TempDir dir;
  ASSERT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "1", dir.str()), 1);
  const auto files = FilesIn(dir.path());
  ASSERT_EQ(files.size(), 1u);
  // More than 64 MiB, so the whole answer cannot be limited to what an in-memory reply would hold.
  EXPECT_GT(std::filesystem::file_size(files[0]), 64u * 1024 * 1024);

  // Describes kPunches consecutive punches starting at NSR first, time start and PIS 10000000000.
  // At(i) yields the i-th of them.
  idsim::AfdEntry run{{}, kPunches};
  run.record.nsr = first;
  run.record.when = start;
  run.record.pis = 10000000000;
  std::ifstream in(files[0], std::ios::binary);
  std::string line;
  std::uint64_t punches = 0;
  std::string first_punch, last_punch, trailer;
  while (std::getline(in, line)) {
    // A punch is taken to be any line with '3' at index 9, just past the NSR. The trailer starts
    // with nine 9s.
    if (line.size() > 9 && line[9] == '3') {
      if (punches++ == 0) first_punch = line;
      last_punch = line;
    } else if (line.starts_with("999999999")) {
      trailer = line;
    }
  }
  EXPECT_EQ(punches, kPunches);
  // getline splits at LF only, so every line read keeps its CR from the file's CRLF endings.
  EXPECT_EQ(first_punch, idsim::PunchLine1510(run.At(0)) + "\r");
  EXPECT_EQ(last_punch, idsim::PunchLine1510(run.At(kPunches - 1)) + "\r");
  // The nine characters from offset 18 must read 002000000, the punch count padded with zeros.
  EXPECT_EQ(trailer.substr(18, 9), "002000000") << trailer;
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(sim.OpenSessions(), 0u);
}

}  // namespace
}  // namespace pontalis
