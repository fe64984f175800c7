// The employee push end to end: a SQLite queue, the VX7100 simulator through
// the device library, the iDClass simulator over HTTPS and the stand-in SDK.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IdClassSimulator.h"
#include "Simulator.h"
#include "SyncRig.h"

namespace pontalis::test {
namespace {

using testing::ElementsAre;

class EmployeePush : public testing::Test {
 protected:
  void SetUp() override {
    AddModels(rig);
    rig.Sql(
        "INSERT INTO FUNCIONARIO (COD_FUNC, NOME, PIS, CPF, CODIGO_BARRAS) VALUES "
        "(1, 'ANA SOUZA', '120.34567.89-9', '123.456.789-09', '00000001'), "
        "(2, 'BRUNO LIMA', '130.45678.90-3', '987.654.321-00', '00000002'), "
        "(3, 'CARLA DIAS', NULL, '987.654.321-00', '00000003'), "
        "(4, 'DANIEL ROCHA', '14056789017', '111.444.777-35', '00000004')");
    vx_port = vx.Start();
    AddClock(rig, 1, "VX-0001", "127.0.0.1", std::to_string(vx_port));
    AddClock(rig, 3, "ID-0001", idclass.Address(), "443");
    AddClock(rig, 2, "IN-0001", "10.0.0.7", "4370");
  }

  void Queue(int cod_func, const std::string& ip, const char* acao) {
    rig.Sql("INSERT INTO REP_FUNCIONARIO (COD_FUNC, ENDERECO_IP, ACAO) VALUES (" +
            std::to_string(cod_func) + ", '" + ip + "', '" + acao + "')");
  }

  SyncRig rig;
  vxsim::Simulator vx;
  std::uint16_t vx_port = 0;
  idsim::IdClassSimulator idclass;
};

TEST_F(EmployeePush, QueueGoesOutInIdOrderAndIsEmptied) {
  Queue(4, idclass.Address(), "I");  // DANIEL: the clock refuses him
  Queue(1, "127.0.0.1", "I");        // ANA on the VX7100
  Queue(2, idclass.Address(), "I");  // BRUNO on the iDClass
  Queue(3, "10.0.0.7", "I");         // CARLA, no PIS, on the VX7100-IN
  Queue(1, "127.0.0.1", "E");        // ANA leaves the VX7100 again
  idclass.Script("add_users.fcgi",
                 idsim::Reply{200, "application/json", R"({"error":"Nome inválido"})"});

  const PushOutcome outcome = rig.dm.Gerenciafuncionario();

  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.rows, 5);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].nome, "DANIEL ROCHA");
  EXPECT_EQ(outcome.failures[0].pis, "014056789017");
  EXPECT_EQ(outcome.failures[0].relogio, idclass.Address());
  EXPECT_FALSE(outcome.failures[0].motivo.empty());
  EXPECT_EQ(outcome.failures[0].codigo, "refused");
  EXPECT_THAT(rig.LinesStartingWith("incluíndo o Funcionário: "),
              ElementsAre("Info|incluíndo o Funcionário: DANIEL ROCHA",
                          "Info|incluíndo o Funcionário: ANA SOUZA",
                          "Info|incluíndo o Funcionário: BRUNO LIMA",
                          "Info|incluíndo o Funcionário: CARLA DIAS",
                          "Info|incluíndo o Funcionário: ANA SOUZA"));
  EXPECT_THAT(rig.LinesStartingWith("Limpando a tabela"),
              ElementsAre("Info|Limpando a tabela  rep_funcionario id 1",
                          "Info|Limpando a tabela  rep_funcionario id 2",
                          "Info|Limpando a tabela  rep_funcionario id 3",
                          "Info|Limpando a tabela  rep_funcionario id 4",
                          "Info|Limpando a tabela  rep_funcionario id 5"));
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 0) << "a refused inclusion is not tried again";
  EXPECT_EQ(rig.LinesStartingWith("Iniciando a inclusão;").size(), 4u);
  EXPECT_TRUE(
      rig.Logged("Info", "Modelo: VX7100 Funcionário: ANA SOUZA incluído com sucesso no rep"));
  EXPECT_TRUE(
      rig.Logged("Info", "Modelo: IDCLASS Funcionário: BRUNO LIMA incluído com sucesso no rep"));
  EXPECT_TRUE(
      rig.Logged("Info", "Modelo: VX7100-IN Funcionário: CARLA DIAS incluído com sucesso no rep"));
  EXPECT_TRUE(rig.Logged("Info", "Funcionário: ANA SOUZA excluído com sucesso no rep"));
  EXPECT_TRUE(rig.Logged(
      "Info",
      "Modelo: IDCLASS Funcionário: DANIEL ROCHA Pis: 014056789017Verifique se o funcionário já "
      "não consta no equipamento ou verifique equipamento e suas conexões (Rede/Energia)"));
  EXPECT_EQ(rig.LogLines().back(), "Info|Funcionário sincronizado");

  // The six digits come from the PIS when it has digits, else from the CPF.
  const auto id_users = idclass.Users();
  ASSERT_EQ(id_users.size(), 1u);
  EXPECT_EQ(id_users.begin()->first, 13045678903u);
  EXPECT_EQ(id_users.begin()->second.password, "130456");
  ASSERT_EQ(rig.sdk->users.count("3"), 1u);
  EXPECT_EQ(rig.sdk->users.at("3").password, "987654");
  EXPECT_EQ(rig.sdk->users.at("3").card, "987654");
  EXPECT_EQ(rig.sdk->users.at("3").pis, "000000000000");

  // ANA was stored on the VX7100 and removed again.
  bool stored = false;
  for (const auto& entry : vx.Received())
    stored |= entry.header.command == vxsim::CMD_GRAVAR_USUARIO;
  EXPECT_TRUE(stored);
  vx.Inspect([](const vxsim::ClockState& state) { EXPECT_TRUE(state.Users().empty()); });
}

TEST_F(EmployeePush, EmptyQueueWritesOnlyTheClosingLine) {
  rig.dm.Gerenciafuncionario();
  EXPECT_THAT(rig.LogLines(), ElementsAre("Info|Funcionário sincronizado"));
}

// Rows the push can never select stay in the queue, are counted every pass,
// and each is told once, with why, however many passes see it.
TEST_F(EmployeePush, RowsWithoutClockOrEmployeeStayQueuedAndAreToldOnce) {
  Queue(1, "127.0.0.2", "I");  // no clock at that address
  Queue(9, "127.0.0.1", "I");  // no such employee
  Queue(2, "127.0.0.1", "X");  // no action: only removed
  Queue(8, "10.9.9.9", "E");   // neither
  const PushOutcome first = rig.dm.Gerenciafuncionario();
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 3);
  const std::string tail = ") nunca será enviada: ";
  EXPECT_THAT(
      rig.LogLines(),
      ElementsAre("Info|incluíndo o Funcionário: BRUNO LIMA",
                  "Info|Limpando a tabela  rep_funcionario id 3", "Info|Funcionário sincronizado",
                  "Erro|Fila de funcionários: a linha id 1 (funcionário 1, endereço 127.0.0.2, "
                  "ação I" +
                      tail + "nenhum relógio cadastrado com este endereço",
                  "Erro|Fila de funcionários: a linha id 2 (funcionário 9, endereço 127.0.0.1, "
                  "ação I" +
                      tail + "funcionário inexistente",
                  "Erro|Fila de funcionários: a linha id 4 (funcionário 8, endereço 10.9.9.9, "
                  "ação E" +
                      tail +
                      "nenhum relógio cadastrado com este endereço; funcionário inexistente"));
  ASSERT_TRUE(first.queue_rows.has_value());
  EXPECT_EQ(*first.queue_rows, 3);
  EXPECT_EQ(first.stuck_count, 3);
  ASSERT_EQ(first.stuck.size(), 3u);
  EXPECT_EQ(first.stuck[0].Codigo(), "no_clock");
  EXPECT_EQ(first.stuck[1].Codigo(), "no_employee");
  EXPECT_EQ(first.stuck[2].Codigo(), "no_clock,no_employee");

  // Another pass, and a new row of each kind: only the new ones are told.
  Queue(1, "127.0.0.3", "I");
  rig.log.lines.clear();
  const PushOutcome second = rig.dm.Gerenciafuncionario();
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 4);
  EXPECT_EQ(second.stuck_count, 4);
  EXPECT_THAT(rig.LinesStartingWith("Fila de funcionários"),
              ElementsAre("Erro|Fila de funcionários: a linha id 5 (funcionário 1, endereço "
                          "127.0.0.3, ação I" +
                          tail + "nenhum relógio cadastrado com este endereço"));
}

// An employee the VX7100 cannot take for want of a PIS is reported as not
// sent, not as refused by the clock: nothing reached the clock.
TEST_F(EmployeePush, EmployeeWithoutPisIsReportedAsNotSent) {
  Queue(3, "127.0.0.1", "I");  // CARLA has no PIS
  const PushOutcome outcome = rig.dm.Gerenciafuncionario();
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].motivo, "funcionário sem PIS: não enviado");
  EXPECT_EQ(outcome.failures[0].codigo, "not_sent_no_pis");
  EXPECT_TRUE(vx.Received().empty()) << "something was sent to the clock";
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 0);
}

TEST_F(EmployeePush, RefusedExclusionGoesAndARowThatCannotBeDeletedStays) {
  Queue(3, "10.0.0.7", "E");  // the clock refuses to remove CARLA
  Queue(2, "10.0.0.7", "X");  // its deletion fails
  Queue(4, "10.0.0.7", "X");  // the pass goes on behind it
  rig.sdk->delete_ok = false;
  rig.Sql(
      "CREATE TRIGGER keep_two BEFORE DELETE ON REP_FUNCIONARIO WHEN OLD.ID = 2 "
      "BEGIN SELECT RAISE(ABORT, 'recusado'); END");

  const PushOutcome outcome = rig.dm.Gerenciafuncionario();

  // The connection still answers: the refused delete concerns that row only.
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.failures.size(), 1u);
  EXPECT_THAT(
      rig.LogLines(),
      ElementsAre("Info|incluíndo o Funcionário: CARLA DIAS",
                  "Info|Funcionário: CARLA DIAS Pis: 000000000000Verifique se o "
                  "funcionário já não consta no equipamento ou verifique equipamento e "
                  "suas conexões (Rede/Energia)",
                  "Info|Limpando a tabela  rep_funcionario id 1",
                  "Info|incluíndo o Funcionário: BRUNO LIMA",
                  "Info|Limpando a tabela  rep_funcionario id 2",
                  testing::StartsWith("Erro|Erro ao excluir registro na tabela "
                                      "Rep_Fucionario id=  2recusado"),
                  "Info|incluíndo o Funcionário: DANIEL ROCHA",
                  "Info|Limpando a tabela  rep_funcionario id 3", "Info|Funcionário sincronizado"));
  const db::ResultSet left = rig.Sql("SELECT ID FROM REP_FUNCIONARIO");
  ASSERT_EQ(left.rows.size(), 1u);
  EXPECT_EQ(left.rows[0][0].AsInteger(), 2);
}

// A row that raises (here an exclusion whose model id is no number) is
// logged and deleted, and the rows behind it go out in the same pass.
TEST_F(EmployeePush, RowThatRaisesIsLoggedAndPassedOver) {
  rig.Sql(
      "INSERT INTO REP_REDE (ENDERECO_IP, PORTA, ID_MODELO, NUMERO_SERIE) "
      "VALUES ('10.0.0.9', '1', 'abc', 'ODD')");
  Queue(1, "127.0.0.1", "I");        // ANA on the VX7100
  Queue(4, "10.0.0.9", "E");         // DANIEL: the clock's model id is "abc"
  Queue(2, idclass.Address(), "I");  // BRUNO on the iDClass

  const PushOutcome outcome = rig.dm.Gerenciafuncionario();

  EXPECT_THAT(rig.LogLines(), testing::Contains(testing::StartsWith(
                                  "Erro|Erro ao transmitir funcionario para o REP  'abc'")));
  EXPECT_TRUE(rig.Logged("Info", "Limpando a tabela  rep_funcionario id 2"));
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 0);
  EXPECT_TRUE(
      rig.Logged("Info", "Modelo: VX7100 Funcionário: ANA SOUZA incluído com sucesso no rep"));
  EXPECT_TRUE(
      rig.Logged("Info", "Modelo: IDCLASS Funcionário: BRUNO LIMA incluído com sucesso no rep"));
  EXPECT_EQ(idclass.Users().size(), 1u);
  vx.Inspect([](const vxsim::ClockState& state) { EXPECT_EQ(state.Users().size(), 1u); });
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.rows, 3);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].nome, "DANIEL ROCHA");
  EXPECT_EQ(outcome.failures[0].relogio, "10.0.0.9");
  EXPECT_THAT(outcome.failures[0].motivo, testing::StartsWith("'abc'"));
  EXPECT_EQ(rig.LogLines().back(), "Info|Funcionário sincronizado");
}

// The connection drops while a clock handles a row: that row's delete fails,
// the pass stops and the rows behind it stay. The next pass deletes the row
// without sending its action again.
TEST_F(EmployeePush, LostConnectionStopsThePassAndNoActionIsRepeated) {
  Queue(2, idclass.Address(), "I");  // BRUNO
  Queue(4, idclass.Address(), "I");  // DANIEL: the connection drops meanwhile
  Queue(1, "127.0.0.1", "I");        // ANA waits for the next cycle
  const std::string broken = "Provider=SQLite;Data Source=" + rig.dir.File("missing/none.db");
  // The driver waits for this answer, so it never touches the module at the
  // same time as the hook.
  idclass.OnRequest([&](const idsim::Request& request) {
    if (request.path == "add_users.fcgi" && request.body.find("14056789017") != std::string::npos)
      rig.dm.Conexao.SetConnectionString(broken);
  });

  const PushOutcome first = rig.dm.Gerenciafuncionario();

  EXPECT_FALSE(first.ok);
  EXPECT_FALSE(first.error.empty());
  EXPECT_EQ(idclass.Users().size(), 2u);
  EXPECT_EQ(
      rig.LinesStartingWith("Erro ao excluir registro na tabela Rep_Fucionario id=  2").size(), 1u);
  EXPECT_TRUE(rig.LinesStartingWith("incluíndo o Funcionário: ANA").empty());
  EXPECT_EQ(rig.LogLines().back(), "Info|Funcionário sincronizado");

  idclass.OnRequest(nullptr);
  rig.dm.Conexao.SetConnectionString(rig.connection_string);
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 2);
  rig.log.lines.clear();

  const PushOutcome second = rig.dm.Gerenciafuncionario();

  EXPECT_TRUE(second.ok);
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 0);
  size_t daniel = 0;
  for (const auto& request : idclass.RequestsTo("add_users.fcgi"))
    daniel += request.body.find("14056789017") != std::string::npos;
  EXPECT_EQ(daniel, 1u) << "DANIEL's inclusion went out again";
  EXPECT_TRUE(rig.LinesStartingWith("Modelo: IDCLASS Funcionário: DANIEL").empty());
  EXPECT_TRUE(
      rig.Logged("Info", "Modelo: VX7100 Funcionário: ANA SOUZA incluído com sucesso no rep"));
}

// An IDCLASS671 clock knows its users by CPF: a removal of an employee
// without one would name nobody, and the clock would answer it as done. It is
// not sent, it is reported as failed, and the row goes as for any failure.
TEST_F(EmployeePush, Model671RemovalWithAnEmptyCpf) {
  idsim::IdClassSimulator clock671;
  AddClock(rig, 4, "ID671-0001", clock671.Address(), "443");
  rig.Sql(
      "INSERT INTO FUNCIONARIO (COD_FUNC, NOME, PIS, CPF, CODIGO_BARRAS) VALUES "
      "(5, 'EVA MOTA', '150.67890.12-4', '', '00000005')");
  Queue(5, clock671.Address(), "E");

  const PushOutcome outcome = rig.dm.Gerenciafuncionario();

  EXPECT_TRUE(outcome.ok);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].motivo, "funcionário sem CPF: não enviado");
  EXPECT_EQ(outcome.failures[0].nome, "EVA MOTA");
  EXPECT_TRUE(clock671.Requests().empty()) << "not even a login";
  EXPECT_TRUE(rig.LinesStartingWith("Funcionário: EVA MOTA excluído").empty());
  EXPECT_TRUE(rig.Logged("Erro", "Funcionário: EVA MOTA funcionário sem CPF: não enviado"));
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 0);
}

TEST_F(EmployeePush, DatabaseFailureKeepsTheQueueAndIsLogged) {
  Queue(1, "127.0.0.1", "I");
  rig.dm.Conexao.SetConnectionString("Provider=SQLite;Data Source=" +
                                     rig.dir.File("missing/none.db"));
  const PushOutcome outcome = rig.dm.Gerenciafuncionario();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.rows, 0);
  ASSERT_EQ(rig.log.lines.size(), 2u);
  EXPECT_EQ(rig.log.lines[0].tipo, "Erro");
  EXPECT_EQ(rig.log.lines[0].msg.rfind("Erro ao transmitir funcionario para o REP  ", 0), 0u);
  EXPECT_GT(rig.log.lines[0].msg.size(),
            std::string("Erro ao transmitir funcionario para o REP  ").size());
  EXPECT_EQ(rig.LogLines().back(), "Info|Funcionário sincronizado");
  rig.dm.Conexao.SetConnectionString(rig.connection_string);
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 1);
}

}  // namespace
}  // namespace pontalis::test
