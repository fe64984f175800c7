// One whole cycle against PostgreSQL through ODBC: the connection string
// from the stand-in connection library, the queue pushed to a VX7100 and an
// iDClass clock, their punches collected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "IdClassSimulator.h"
#include "Simulator.h"
#include "SyncRig.h"
#include "platform/ConnectionLibrary.h"

namespace pontalis::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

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

vxsim::Config VxSerial(const std::string& serial) {
  vxsim::Config config;
  config.serial_number = serial;
  return config;
}

// Two VX7100 clocks in use, 00071000000000001 and ...002, with three punches
// each.
struct TwoVxClocks {
  explicit TwoVxClocks(SyncRig& rig) {
    AddClock(rig, 1, "00071000000000001", "127.0.0.1", std::to_string(first.Start()));
    AddClock(rig, 1, "00071000000000002", "127.0.0.1", std::to_string(second.Start()));
    for (int minute = 1; minute <= 3; ++minute) {
      first.AddPunch("12034567899", vxsim::EncodeTime({2024, 6, 20, 8, minute, 0}));
      second.AddPunch("13045678903", vxsim::EncodeTime({2024, 6, 20, 9, minute, 0}));
    }
  }
  vxsim::Simulator first{VxSerial("00071000000000001")};
  vxsim::Simulator second{VxSerial("00071000000000002")};
};

// The import on PostgreSQL, against a database of the program's own that
// each test empties first.
class PostgresImport : public testing::Test {
 protected:
  void SetUp() override {
    EmptyTables(ado);
    for (const char* drop : {"DROP TRIGGER IF EXISTS other_writer ON REP_MOVIMENTACAO",
                             "DROP TRIGGER IF EXISTS refuse ON REP_MOVIMENTACAO",
                             "DROP TRIGGER IF EXISTS hang_up ON REP_MOVIMENTACAO"}) {
      rig.Sql(drop);
    }
    AddModels(rig);
  }

  // A trigger `name` that runs the PL/pgSQL `body` before each insert into
  // REP_MOVIMENTACAO for which `when` holds.
  void BeforeInsert(const std::string& name, const std::string& body, const std::string& when) {
    rig.Sql("CREATE OR REPLACE FUNCTION " + name + "() RETURNS trigger AS $$ BEGIN " + body +
            " END $$ LANGUAGE plpgsql");
    rig.Sql("CREATE TRIGGER " + name + " BEFORE INSERT ON REP_MOVIMENTACAO FOR EACH ROW WHEN (" +
            when + ") EXECUTE FUNCTION " + name + "()");
  }

  void Write(const std::string& text) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/punches.txt", std::ios::binary) << text;
  }

  std::string ado = SharedPostgres().AdoConnectionString();
  SyncRig rig{ado};
  std::string dir = rig.dir.File("import");
};

TEST_F(PostgresImport, RowRefusedByTheUniqueKeyCountsAsStored) {
  // Another writer stores NSR 3 just before NSR 2 goes in.
  BeforeInsert("other_writer",
               "INSERT INTO REP_MOVIMENTACAO (NSR, NUMERO_SERIE, ID_MODELO) "
               "VALUES ('000000003', NEW.NUMERO_SERIE, 1); RETURN NEW;",
               "NEW.NSR = '000000002'");
  Write(
      "000000001|3|20062024|0805|12034567899 \r\n"
      "000000002|3|20062024|0806|12034567899 \r\n"
      "000000003|3|20062024|0807|12034567899 \r\n"
      "000000004|3|20062024|0808|12034567899 \r\n");

  ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, "S", 1));

  EXPECT_THAT(rig.NsrsOf("S"), ElementsAre("000000001", "000000002", "000000003", "000000004"));
  EXPECT_THAT(rig.LinesStartingWith("Erro"), IsEmpty());
  EXPECT_TRUE(rig.Logged("Info", "3 registros importados, série S"));
}

TEST_F(PostgresImport, DatabaseFailureInOneClocksImportRollsBackThatClockOnly) {
  const TwoVxClocks clocks(rig);
  BeforeInsert("refuse", "RAISE EXCEPTION 'recusado';",
               "NEW.NUMERO_SERIE = '00071000000000001' AND NEW.NSR = '000000003'");

  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();

  EXPECT_THAT(rig.NsrsOf("00071000000000001"), IsEmpty());
  EXPECT_THAT(rig.NsrsOf("00071000000000002"), ElementsAre("000000001", "000000002", "000000003"));
  ASSERT_EQ(outcome.clocks.size(), 2u);
  EXPECT_EQ(outcome.clocks[0].failure, ClockFailure::kDatabase);
  EXPECT_TRUE(outcome.clocks[1].collected);

  rig.Sql("DROP TRIGGER refuse ON REP_MOVIMENTACAO");
  rig.dm.SincronizarRegistroPto();
  EXPECT_THAT(rig.NsrsOf("00071000000000001"), ElementsAre("000000001", "000000002", "000000003"));
}

// The server ends the session in the middle of one clock's import: what each
// clock's outcome says matches what is stored, and the next cycle, on a new
// session, stores every punch once.
TEST_F(PostgresImport, SessionEndedMidImportIsReportedAndRecoveredNextCycle) {
  const TwoVxClocks clocks(rig);
  BeforeInsert("hang_up", "PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW;",
               "NEW.NUMERO_SERIE = '00071000000000001' AND NEW.NSR = '000000002'");

  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();

  EXPECT_THAT(rig.NsrsOf("00071000000000001"), IsEmpty());
  for (const ClockOutcome& clock : outcome.clocks) {
    const std::size_t stored = rig.NsrsOf(clock.numero_serie).size();
    EXPECT_EQ(clock.collected, stored == 3u) << clock.numero_serie << ": " << clock.error;
    EXPECT_EQ(clock.imported, static_cast<long long>(stored)) << clock.numero_serie;
  }
  ASSERT_FALSE(outcome.clocks.empty());
  EXPECT_EQ(outcome.clocks[0].failure, ClockFailure::kDatabase);

  rig.Sql("DROP TRIGGER hang_up ON REP_MOVIMENTACAO");
  const CollectionOutcome next = rig.dm.SincronizarRegistroPto();
  EXPECT_THAT(rig.NsrsOf("00071000000000001"), ElementsAre("000000001", "000000002", "000000003"));
  EXPECT_THAT(rig.NsrsOf("00071000000000002"), ElementsAre("000000001", "000000002", "000000003"));
  ASSERT_EQ(next.clocks.size(), 2u);
  EXPECT_TRUE(next.clocks[0].collected) << next.clocks[0].error;
  EXPECT_TRUE(next.clocks[1].collected) << next.clocks[1].error;
}

// A statement held up by another session's lock ends at the query time-out
// with the import's "Erro" line; the clocks behind wait for the next cycle,
// which runs normally once the lock is gone.
TEST_F(PostgresImport, StatementBlockedByALockEndsAtTheTimeOut) {
  vxsim::Simulator vx;  // reports 00071000000000001
  AddClock(rig, 1, "00071000000000001", "127.0.0.1", std::to_string(vx.Start()));
  AddClock(rig, 5, "SEM-DRIVER", "127.0.0.1", "1");  // fails at once, after the first
  vx.AddPunch("12034567899", vxsim::EncodeTime({2024, 6, 20, 8, 5, 0}));
  rig.dm.Configuracao.db_query_timeout = std::chrono::seconds(2);

  db::Connection holder;
  holder.SetConnectionString(ado);
  holder.Open();
  holder.BeginTransaction();
  // Reads go on; writes wait.
  holder.Execute("LOCK TABLE REP_MOVIMENTACAO IN EXCLUSIVE MODE");

  const auto start = std::chrono::steady_clock::now();
  const CollectionOutcome blocked = rig.dm.SincronizarRegistroPto();
  const auto waited = std::chrono::steady_clock::now() - start;

  EXPECT_LT(waited, std::chrono::seconds(8));
  EXPECT_FALSE(blocked.ok);
  ASSERT_EQ(blocked.clocks.size(), 1u) << "the step ends at the time-out";
  EXPECT_EQ(blocked.clocks[0].failure, ClockFailure::kDatabase);
  const auto errors = rig.LinesStartingWith("Erro ao gravar Movimentação  ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Erro|", 0), 0u);
  EXPECT_THAT(errors[0], HasSubstr("57014")) << "cancelled by the time-out";
  holder.Rollback();
  holder.Close();

  const CollectionOutcome next = rig.dm.SincronizarRegistroPto();
  EXPECT_EQ(next.clocks.size(), 2u);
  EXPECT_TRUE(next.clocks[0].collected);
  EXPECT_THAT(rig.NsrsOf("00071000000000001"), ElementsAre("000000001"));
}

// The server goes away between a clock's download and its model lookup: the
// lookup's own lines stay, one more names the database, and the clock's
// outcome says database, not an unknown model. The next cycle, on a new
// session, collects as usual.
TEST_F(PostgresImport, ConnectionLostBeforeTheModelLookupIsNamedAsTheDatabase) {
  idsim::IdClassSimulator::Options options;
  options.serial = "00000000000001510";
  idsim::IdClassSimulator clock(options);
  AddClock(rig, 3, "ID-1510", clock.Address(), "443");
  clock.AddPunch(idsim::DateTime{2024, 6, 20, 8, 0}, 12034567899);
  db::Connection killer;
  killer.SetConnectionString(ado);
  killer.Open();
  bool kill = true;
  clock.OnRequest([&](const idsim::Request& request) {
    if (!kill || request.path != "get_afd.fcgi") return;
    killer.Execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid() "
        "AND datname = current_database() AND backend_type = 'client backend'");
  });

  const CollectionOutcome lost = rig.dm.SincronizarRegistroPto();
  ASSERT_EQ(lost.clocks.size(), 1u);
  EXPECT_FALSE(lost.clocks[0].collected);
  EXPECT_EQ(lost.clocks[0].failure, ClockFailure::kDatabase) << lost.clocks[0].error;
  EXPECT_THAT(lost.clocks[0].error, testing::StartsWith("banco de dados indisponível: "));
  EXPECT_TRUE(rig.Logged("Erro", "Erro ao recuperar modelo do equipamento."));
  EXPECT_TRUE(rig.Logged(
      "Erro", "Nenhum Modelo de Equipamento foi cadastrado. Atualize a versão do Varzo."));
  EXPECT_EQ(rig.LinesStartingWith("banco de dados indisponível: ").size(), 1u)
      << testing::PrintToString(rig.LogLines());

  kill = false;
  killer.Close();
  const CollectionOutcome next = rig.dm.SincronizarRegistroPto();
  ASSERT_EQ(next.clocks.size(), 1u);
  EXPECT_TRUE(next.clocks[0].collected) << next.clocks[0].error;
  EXPECT_EQ(rig.NsrsOf("ID-1510").size(), 1u);
}

// While the server is down, the step's line about the folder's rights is
// joined by one that names the database.
TEST_F(PostgresImport, DatabaseDownIsNamedBesideTheFolderLine) {
  std::string down = ado;
  const std::size_t port = down.find("Port=") + 5;
  down.replace(port, down.find(';', port) - port, std::to_string(ClosedPort()));
  rig.dm.Conexao.SetConnectionString(down);
  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();
  EXPECT_FALSE(outcome.ok);
  const auto folder =
      rig.LinesStartingWith("Verifique se o usuário logado possui permissões de leitura e escrita");
  ASSERT_EQ(folder.size(), 1u);
  const auto cause = rig.LinesStartingWith("banco de dados indisponível: ");
  ASSERT_EQ(cause.size(), 1u) << testing::PrintToString(rig.LogLines());
  EXPECT_THAT(outcome.error, testing::StartsWith("banco de dados indisponível: "));
}

}  // namespace
}  // namespace pontalis::test
