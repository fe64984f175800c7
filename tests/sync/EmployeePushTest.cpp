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

  rig.dm.Gerenciafuncionario();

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

TEST_F(EmployeePush, RowsWithoutClockOrEmployeeStayQueued) {
  Queue(1, "127.0.0.2", "I");  // no clock at that address
  Queue(9, "127.0.0.1", "I");  // no such employee
  Queue(2, "127.0.0.1", "X");  // no action: only removed
  rig.dm.Gerenciafuncionario();
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 2);
  EXPECT_THAT(rig.LogLines(), ElementsAre("Info|incluíndo o Funcionário: BRUNO LIMA",
                                          "Info|Limpando a tabela  rep_funcionario id 3",
                                          "Info|Funcionário sincronizado"));
}

TEST_F(EmployeePush, RefusedExclusionGoesAndARowThatCannotBeDeletedStays) {
  Queue(3, "10.0.0.7", "E");  // the clock refuses to remove CARLA
  Queue(2, "10.0.0.7", "X");  // its deletion fails
  Queue(4, "10.0.0.7", "X");  // the pass goes on behind it
  rig.sdk->delete_ok = false;
  rig.Sql(
      "CREATE TRIGGER keep_two BEFORE DELETE ON REP_FUNCIONARIO WHEN OLD.ID = 2 "
      "BEGIN SELECT RAISE(ABORT, 'recusado'); END");

  rig.dm.Gerenciafuncionario();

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

// The model id goes to an inclusion as text; an exclusion needs it as a
// number, and one that is none stops the pass at that row.
TEST_F(EmployeePush, ModelIdMustBeANumberOnlyForAnExclusion) {
  rig.Sql(
      "INSERT INTO REP_REDE (ENDERECO_IP, PORTA, ID_MODELO, NUMERO_SERIE) "
      "VALUES ('10.0.0.9', '1', 'X1', 'ODD')");
  Queue(1, "10.0.0.9", "I");
  Queue(1, "10.0.0.9", "E");
  Queue(2, "10.0.0.7", "X");

  rig.dm.Gerenciafuncionario();

  EXPECT_THAT(
      rig.LogLines(),
      ElementsAre("Info|incluíndo o Funcionário: ANA SOUZA", "Info:|Iniciando a inclusão;",
                  "Info|Modelo:  Funcionário: ANA SOUZA Pis: 012034567899Verifique se o "
                  "funcionário já não consta no equipamento ou verifique equipamento e "
                  "suas conexões (Rede/Energia)",
                  "Info|Limpando a tabela  rep_funcionario id 1",
                  "Info|incluíndo o Funcionário: ANA SOUZA",
                  testing::StartsWith("Erro|Erro ao transmitir funcionario para o REP  'X1'"),
                  "Info|Funcionário sincronizado"));
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 2) << "the failing row and the one behind it wait";
}

TEST_F(EmployeePush, DatabaseFailureKeepsTheQueueAndIsLogged) {
  Queue(1, "127.0.0.1", "I");
  rig.dm.Conexao.SetConnectionString("Provider=SQLite;Data Source=" +
                                     rig.dir.File("missing/none.db"));
  rig.dm.Gerenciafuncionario();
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
