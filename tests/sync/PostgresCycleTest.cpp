// One whole cycle against PostgreSQL through ODBC: the connection string
// from the stand-in connection library, the queue pushed to a VX7100 and an
// iDClass clock, their punches collected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "IdClassSimulator.h"
#include "Simulator.h"
#include "SyncRig.h"
#include "platform/ConnectionLibrary.h"

namespace pontalis::test {
namespace {

using testing::ElementsAre;

TEST(PostgresCycle, QueuePushedAndPunchesCollectedOnce) {
  const std::string ado = SharedPostgres().AdoConnectionString();
  EmptyTables(ado);
  ::setenv("VARZO_CONEXAO", ado.c_str(), 1);
  SyncRig rig(ado, (BinaryDir() / kConnectionLibraryFile).string());
  vxsim::Simulator vx;
  idsim::IdClassSimulator idclass;
  AddModels(rig);
  // The serial numbers the simulators report.
  AddClock(rig, 1, "00071000000000001", "127.0.0.1", std::to_string(vx.Start()));
  AddClock(rig, 3, "00014003750000001", idclass.Address(), "443");
  rig.Sql(
      "INSERT INTO FUNCIONARIO (COD_FUNC, NOME, PIS, CPF, CODIGO_BARRAS) VALUES "
      "(1, 'ANA SOUZA', '120.34567.89-9', '123.456.789-09', '00000001')");
  rig.Sql("INSERT INTO REP_FUNCIONARIO (COD_FUNC, ENDERECO_IP, ACAO) VALUES (1, '127.0.0.1', 'I')");
  rig.Sql("INSERT INTO REP_FUNCIONARIO (COD_FUNC, ENDERECO_IP, ACAO) VALUES (1, '" +
          idclass.Address() + "', 'I')");
  vx.AddPunch("12034567899", vxsim::EncodeTime({2024, 6, 20, 8, 5, 0}));
  const auto nsr = idclass.AddPunch(idsim::DateTime{2024, 6, 20, 7, 58}, 12034567899);

  for (int cycle = 0; cycle < 2; ++cycle) {
    rig.dm.Conectar();
    rig.dm.Gerenciafuncionario();
    rig.dm.SincronizarRegistroPto();
  }

  EXPECT_TRUE(rig.Logged("Info", "Banco de dados conectado com sucesso!!!  "));
  EXPECT_THAT(rig.LinesStartingWith("Erro"), testing::IsEmpty());
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 0);
  EXPECT_EQ(idclass.Users().count(12034567899), 1u);
  const std::string id_nsr = std::string(9 - std::to_string(nsr).size(), '0') + std::to_string(nsr);
  EXPECT_THAT(
      rig.Punches(),
      ElementsAre(
          id_nsr + "|2024-06-20|1899-12-30 07:58:00|12034567899|00014003750000001|3|20/06/2024",
          "000000001|2024-06-20|1899-12-30 08:05:00|12034567899|00071000000000001|1|"
          "20/06/2024"));
}

}  // namespace
}  // namespace pontalis::test
