#include <gtest/gtest.h>

#include "IdClassSimulator.h"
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

class ControlIdTest : public ::testing::Test {
 protected:
  ControlIdTest() { rest.RetryPauseMs = 5; }

  TControl_Id_IdClass Driver() {
    IdClassSettings settings;
    settings.waiting_ms = 0;
    settings.afd_timeout_ms = 500;
    settings.now = [this] { return FixedTime(second); };
    return TControl_Id_IdClass(rest, log, settings);
  }

  int Cadastrar(const std::string& nome, const std::string& pis, const std::string& modelo,
                const std::string& cpf = "52998224725") {
    return Driver().Control_Id_IdClass_CadastrarEmpregado(sim.Address(), "778899", "42", nome,
                                                          "123456", pis, cpf, modelo);
  }

  Json LastBody(const std::string& resource) {
    auto requests = sim.RequestsTo(resource);
    if (requests.empty()) return nullptr;
    return Json::parse(requests.back().body, nullptr, false);
  }

  IdClassSimulator sim;
  RecordingLog log;
  TRestPadrao rest;
  int second = 7;
};

TEST_F(ControlIdTest, RegistersInTheFormOfTheModel) {
  struct Row {
    const char* modelo;
    bool mode671;
  };
  const Row rows[] = {{"IDCLASS", false}, {"IDCLASS671", true}, {"idclass671", false}, {"", false}};
  std::uint64_t pis = 10000000001;
  for (const Row& row : rows) {
    ++pis;
    const std::string pis_text = "0" + std::to_string(pis);
    EXPECT_EQ(Cadastrar("Ana Souza", pis_text, row.modelo), 1) << row.modelo;
    auto add = sim.RequestsTo("add_users.fcgi").back();
    EXPECT_EQ(add.QueryParam("mode"), row.mode671 ? "671" : "") << row.modelo;
    EXPECT_EQ(add.Header("Content-Type"), "application/json");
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
  EXPECT_EQ(sim.RequestsTo("logout.fcgi").front().QueryParam("session"),
            sim.RequestsTo("add_users.fcgi").front().QueryParam("session"));
}

TEST_F(ControlIdTest, CutsThePisToWhatTheClockTakes) {
  struct Row {
    const char* given;
    std::uint64_t sent;
  };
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
    EXPECT_EQ(user.size(), 8u) << user.dump();
    EXPECT_EQ(sim.Users().at(pis).name, row.sent);
  }
}

TEST_F(ControlIdTest, RegistrationWithoutNumericCodeGoesOutWithoutBody) {
  EXPECT_EQ(Driver().Control_Id_IdClass_CadastrarEmpregado(sim.Address(), "1", "", "Ana", "1",
                                                           "012345678901", "", "IDCLASS"),
            0);
  auto add = sim.RequestsTo("add_users.fcgi");
  ASSERT_EQ(add.size(), 1u);
  EXPECT_EQ(add[0].body, "");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].second, "Erro ao enviar funcionário para o Rep.  JSON inválido");
  EXPECT_TRUE(sim.Users().empty());
}

TEST_F(ControlIdTest, ReadsTheClockAnswerElementByElement) {
  struct Row {
    Reply reply;
    int result;
    std::vector<std::string> logged;
  };
  const std::string prefix = "Erro ao enviar funcionário para o Rep.  ";
  const std::vector<Row> rows = {
      {Reply{200, "application/json", "{}"}, 1, {}},
      {Reply{400, "application/json", R"({"error":"PIS já cadastrado: 12345678901"})"}, 1, {}},
      {Reply{400, "application/json", R"({"qualquer":"PIS já cadastrado: x"})"}, 1, {}},
      {Reply{400, "application/json", R"({"error":"falha interna"})"},
       0,
       {prefix + "falha interna"}},
      {Reply{200, "application/json", R"([{"e":"PIS já cadastrado: 1"},{"e":"outra falha"}])"},
       1,
       {prefix + "outra falha"}},
      {Reply{200, "application/json", R"([{"e":"falha 1"},{"code":7}])"},
       0,
       {prefix + "falha 1", prefix + "7"}},
      // {"result":["{}"]} reaches the driver as the text {}: success.
      {Reply{200, "application/json", R"({"result":["{}"]})"}, 1, {}},
      {Reply{200, "text/plain", "{}x"}, 0, {prefix + "{}x"}},
  };
  for (const Row& row : rows) {
    log.lines.clear();
    sim.Script("add_users.fcgi", row.reply);
    EXPECT_EQ(Cadastrar("Caio", "012345678901", "IDCLASS"), row.result) << row.reply.body;
    std::vector<std::string> logged;
    for (const auto& [kind, msg] : log.lines) {
      EXPECT_EQ(kind, "Erro ");
      logged.push_back(msg);
    }
    EXPECT_EQ(logged, row.logged) << row.reply.body;
  }
}

TEST_F(ControlIdTest, EmptyLoginAnswerStopsTheRegistration) {
  for (const char* body : {"", "{}", "[]"}) {
    log.lines.clear();
    sim.Script("login.fcgi", Reply{200, "application/json", body});
    EXPECT_EQ(Cadastrar("Davi", "012345678901", "IDCLASS"), 0) << body;
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, "Erro");
    EXPECT_EQ(log.lines[0].second,
              "Não foi possóvel recuperar a sessão, verifique as configurações de rede!");
  }
  EXPECT_TRUE(sim.RequestsTo("add_users.fcgi").empty());
  EXPECT_TRUE(sim.RequestsTo("logout.fcgi").empty());
}

TEST_F(ControlIdTest, UnreadableLoginAnswerIsLoggedAndRaised) {
  sim.Script("login.fcgi", Reply{200, "application/json", R"(["token"])"});
  EXPECT_THROW(Cadastrar("Eva", "012345678901", "IDCLASS"), std::exception);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, "Erro ");
  EXPECT_TRUE(log.lines[0].second.starts_with("Erro ao conectar ao Equipamento  .: https://" +
                                              sim.Address() + "/login.fcgiresposta inesperada"))
      << log.lines[0].second;
}

TEST_F(ControlIdTest, UnreachableClockFailsEveryOperationWithItsLogLine) {
  RefusedPort refused;
  TempDir dir;
  auto driver = Driver();
  EXPECT_EQ(driver.Control_Id_IdClass_CadastrarEmpregado(refused.Address(), "1", "42", "Fia",
                                                         "123456", "012345678901", "", "IDCLASS"),
            0);
  // The login's error text became the session token.
  EXPECT_TRUE(driver.Sessao().starts_with("error: (login.fcgi) REST request failed: "));
  EXPECT_EQ(
      driver.Control_Id_IdClass_ExcluirEmpregado(refused.Address(), "012345678901", "IDCLASS", ""),
      0);
  EXPECT_EQ(driver.Control_Id_IdClass_ExportaAFDRegistro3(refused.Address(), "0", dir.str()), 0);
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_TRUE(log.lines[0].second.starts_with(
      "Erro ao enviar funcionário para o Rep.  error: (add_users.fcgi?session=error: (login.fcgi) "
      "REST request failed: "))
      << log.lines[0].second;
  EXPECT_TRUE(log.lines[1].second.starts_with(
      "Erro ao excluir o funcionário do Rep.  error: (remove_users.fcgi?session="))
      << log.lines[1].second;
  EXPECT_EQ(log.lines[2],
            std::make_pair(std::string("Erro "), std::string("Erro ao Exportar o arquivo de AFD")));
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

TEST_F(ControlIdTest, RemovesByPisOrByCpfForTheModel671) {
  ASSERT_EQ(Cadastrar("Gil", "012345678901", "IDCLASS"), 1);
  ASSERT_EQ(Cadastrar("Hugo", "023456789012", "IDCLASS671", "01234567890"), 1);
  EXPECT_EQ(
      Driver().Control_Id_IdClass_ExcluirEmpregado(sim.Address(), "012345678901", "IDCLASS", "99"),
      1);
  EXPECT_EQ(sim.RequestsTo("remove_users.fcgi").back().body, R"({"users":[12345678901]})");
  EXPECT_EQ(Driver().Control_Id_IdClass_ExcluirEmpregado(sim.Address(), "023456789012",
                                                         "IDCLASS671", "01234567890"),
            1);
  EXPECT_EQ(sim.RequestsTo("remove_users.fcgi").back().body, R"({"users":[1234567890]})");
  EXPECT_FALSE(sim.RequestsTo("remove_users.fcgi").back().HasQueryParam("mode"));
  EXPECT_TRUE(sim.Users().empty());
  // A user the clock does not know counts as removed.
  EXPECT_EQ(
      Driver().Control_Id_IdClass_ExcluirEmpregado(sim.Address(), "012345678901", "IDCLASS", ""),
      1);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(sim.OpenSessions(), 0u);

  sim.Script("remove_users.fcgi", Reply{500, "application/json", R"({"error":"ocupado"})"});
  EXPECT_EQ(
      Driver().Control_Id_IdClass_ExcluirEmpregado(sim.Address(), "012345678901", "IDCLASS", ""),
      0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].second, "Erro ao excluir o funcionário do Rep.  ocupado");
}

TEST_F(ControlIdTest, RemovalOfANonNumericPisIsLoggedAndRaised) {
  EXPECT_THROW(Driver().Control_Id_IdClass_ExcluirEmpregado(sim.Address(), "0abc", "IDCLASS", ""),
               std::exception);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, "Erro ");
  EXPECT_TRUE(log.lines[0].second.starts_with("Erro ao Excluir o funcionário.  Pis:0abcnúmero"))
      << log.lines[0].second;
}

TEST_F(ControlIdTest, SavesTheAfdAnswerUnderATimeNamedFile) {
  sim.AddPunch({2024, 6, 20, 8, 1}, 12345678901);
  sim.AddPunch({2024, 6, 20, 12, 2}, 23456789012);
  TempDir dir;
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "4", dir.str()), 1);
  const auto file = dir.path() / "2024_06_20_14_07.txt";
  ASSERT_EQ(FilesIn(dir.path()), std::vector{file});
  const std::string content = ReadFile(file);
  EXPECT_EQ(content, sim.Afd(4) + "\r\n");
  // NSR 1 and 2 are the clock's employer and clock-setting records.
  EXPECT_NE(content.find("\r\n0000000043200620241202023456789012\r\n"), std::string::npos);
  EXPECT_EQ(content.find("0000000033"), std::string::npos);  // before the asked NSR
  auto afd = sim.RequestsTo("get_afd.fcgi").back();
  EXPECT_EQ(afd.body, R"({"initial_nsr":4})");
  EXPECT_EQ(afd.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(sim.OpenSessions(), 0u);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ControlIdTest, AfdInThePortaria671Layout) {
  sim.SetAfd671(true);
  sim.AddPunch({2024, 6, 20, 8, 1}, 12345678901, 52998224725);
  TempDir dir;
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "3", dir.str()), 1);
  const std::string content = ReadFile(dir.path() / "2024_06_20_14_07.txt");
  const std::string line = "00000000332024-06-20T08:01:00-0300052998224725";
  char crc[8];
  std::snprintf(crc, sizeof crc, "%04X", idsim::Crc16Kermit(line));
  EXPECT_NE(content.find("\r\n" + line + crc + "\r\n"), std::string::npos) << content;
}

TEST_F(ControlIdTest, EmptyAfdAnswerAndSameSecondOverwrite) {
  TempDir dir;
  sim.Script("get_afd.fcgi", Reply{200, "text/plain", "primeiro"});
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0", dir.str()), 1);
  sim.Script("get_afd.fcgi", Reply{200, "text/plain", ""});
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0", dir.str()), -1);
  ASSERT_EQ(FilesIn(dir.path()).size(), 1u);
  EXPECT_EQ(ReadFile(dir.path() / "2024_06_20_14_07.txt"), "\r\n");
  EXPECT_EQ(sim.RequestsTo("get_afd.fcgi").front().body, R"({"initial_nsr":0})");
}

TEST_F(ControlIdTest, FailedDownloadIsLoggedAndStillLogsOut) {
  TempDir dir;
  sim.Script("get_afd.fcgi", Reply{200, "text/plain", "", 0, /*drop=*/true});
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0", dir.str()), 0);
  // A directory that does not exist.
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0",
                                                            (dir.path() / "no" / "such").string()),
            0);
  // A session the clock does not know (the login answered nothing): the
  // clock's error answer is not saved as an AFD.
  sim.Script("login.fcgi", Reply{200, "application/json", "{}"});
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0", dir.str()), 0);
  EXPECT_EQ(sim.RequestsTo("get_afd.fcgi").back().QueryParam("session"), "");
  // A stalled clock runs into the download's time-out.
  sim.Script("get_afd.fcgi", Reply{200, "text/plain", "late", 1200});
  EXPECT_EQ(Driver().Control_Id_IdClass_ExportaAFDRegistro3(sim.Address(), "0", dir.str()), 0);
  const std::pair<std::string, std::string> line{"Erro ", "Erro ao Exportar o arquivo de AFD"};
  EXPECT_EQ(log.lines, (std::vector{line, line, line, line}));
  EXPECT_TRUE(FilesIn(dir.path()).empty());
  EXPECT_EQ(sim.OpenSessions(), 0u);
}

}  // namespace
}  // namespace pontalis
