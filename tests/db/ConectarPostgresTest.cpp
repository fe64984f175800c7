// The connection step against a real PostgreSQL server through ODBC.
#include "ConectarFixture.h"
#include "sync/TdmPrincipal.h"

namespace pontalis::test {
namespace {

// After emptying the tables, the ADO string yields one Info line and leaves no connection open. A
// row inserted through Conexao.Execute is then read by qrGetDescModelo, so the queries use the
// tested string.
TEST_F(ConectarTest, ConnectsToPostgresThroughOdbcAndTheQueriesUseIt) {
  PostgresServer& server = SharedPostgres();
  EmptyTables(server.AdoConnectionString());
  Answer(server.AdoConnectionString());
  TdmPrincipal dm(log, library());
  dm.Conectar();
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].tipo, "Info");
  EXPECT_EQ(log.lines[0].msg, kConectadoComSucesso);
  EXPECT_FALSE(dm.Conexao.Connected());

  dm.Conexao.Execute("INSERT INTO REP_MODELO VALUES (5, 'IDCLASS671')");
  dm.qrGetDescModelo.SetParam("Id", 5);
  dm.qrGetDescModelo.Open();
  ASSERT_FALSE(dm.qrGetDescModelo.Eof());
  EXPECT_EQ(dm.qrGetDescModelo.FieldByName("DESCRICAO").AsString(), "IDCLASS671");
}

// A login the server does not know is refused; the Erro line starts with the fixed prefix and
// carries the server's reason, which names the login.
TEST_F(ConectarTest, RefusedPostgresLoginGivesTheServerReason) {
  PostgresServer& server = SharedPostgres();
  Answer("Provider=MSDASQL;" + server.OdbcConnectionString("naoexiste"));
  TdmPrincipal dm(log, library());
  dm.Conectar();
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].tipo, "Erro");
  EXPECT_EQ(log.lines[0].msg.rfind(kErroAoConectar, 0), 0u);
  EXPECT_NE(log.lines[0].msg.find("naoexiste"), std::string::npos) << log.lines[0].msg;
}

}  // namespace
}  // namespace pontalis::test
