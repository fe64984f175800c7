/*
 * Defines a typed test suite that runs the data module's statements against a real database of
 * whatever backend type parameterizes it. StatementsTest first builds that Database, then points
 * the TdmPrincipal's connection at its connection string. The seeding helpers write rows through
 * plain Execute calls, and each test then sets parameters on the module's queries, opens them and
 * checks the rows they return, their snapshot behaviour, when the connection is held and how
 * errors are reported. The tests are registered at the end so that each backend's program can
 * instantiate the suite with its own database type.
 */
#pragma once

// The seven statements as the sync steps use them, checked against a real
// database of one backend. Each backend's test program instantiates the suite
// (this header is included once per program) with a type that has a default constructor making an
// empty database with the six tables and a ConnectionString() for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "TestDirs.h"
#include "sync/TdmPrincipal.h"

namespace pontalis::test {

template <typename Database>
class StatementsTest : public testing::Test {
 public:
  // Members are already built when this body runs, so the database exists before the connection
  // string is read from it.
  StatementsTest() { dm.Conexao.SetConnectionString(database.ConnectionString()); }

  void Exec(const std::string& sql,
            const std::vector<std::pair<std::string, db::Value>>& params = {}) {
    // Parameters are named as ":NAME" in the SQL and are executed through the data module's own
    // connection, the same one the tested queries use.
    dm.Conexao.Execute(sql, params);
  }

  // Declared before log and dm, so the database is built before dm and destroyed after it; log
  // must also precede dm, which receives it when it is constructed.
  Database database;
  RecordingLog log;
  // The second argument names a library file that does not exist; these tests use only the data
  // module's connection and queries.
  TdmPrincipal dm{log, "/nonexistent/Varzo_Con.so"};
};

TYPED_TEST_SUITE_P(StatementsTest);

}  // namespace pontalis::test

#include "sync/db/DatabaseError.h"

namespace pontalis::test {
namespace {

using db::DateTime;
using db::Value;

// Walks the query from First to Eof and leaves the cursor past the last row, so a caller that
// reads fields afterwards must call First again.
std::vector<std::int64_t> Ids(db::Query& query) {
  std::vector<std::int64_t> ids;
  for (query.First(); !query.Eof(); query.Next())
    ids.push_back(query.FieldByName("ID").AsInteger());
  return ids;
}

template <typename Test>
void SeedModels(Test& t) {
  t.Exec("INSERT INTO REP_MODELO (ID_MODELO, DESCRICAO) VALUES (1, 'VX7100')");
  t.Exec("INSERT INTO REP_MODELO (ID_MODELO, DESCRICAO) VALUES (2, 'IDCLASS')");
  t.Exec("INSERT INTO REP_MODELO (ID_MODELO, DESCRICAO) VALUES (3, NULL)");
}

// A 60-character name; the dataset reads its first 50 characters.
const std::string kLongName = "João " + std::string(55, 'a');
// "João " is 5 characters, so the 60-character name (5 + 55) reads back as its first 50: 5 + 45.
const std::string kNameAsRead = "João " + std::string(45, 'a');

template <typename Test>
void SeedQueue(Test& t) {
  SeedModels(t);
  t.Exec(
      "INSERT INTO FUNCIONARIO (COD_FUNC, NOME, PIS, CPF, CODIGO_BARRAS) "
      "VALUES (10, :NOME, '123.45678.90-1', '123.456.789-09', 'ABCDEFGHIJ')",
      {{"NOME", kLongName}});
  // Positional values, as the later checks read them: address, port, model id, serial number.
  t.Exec("INSERT INTO REP_REDE VALUES ('10.0.0.5', '3000', 1, 'S1')");
  t.Exec("INSERT INTO REP_REDE VALUES (' 10.0.0.7', '3001', 2, 'S2')");
  // ID 2 names a clock address that REP_REDE does not hold, ID 3 an employee
  // that does not exist: neither is selected.
  t.Exec(
      "INSERT INTO REP_FUNCIONARIO (ID, COD_FUNC, ENDERECO_IP, ACAO) VALUES (4, 10, '10.0.0.5', "
      "'E')");
  // ID 4 goes in before ID 1, so the 1, 4, 5 order checked below comes from the query and not from
  // the order of insertion.
  t.Exec(
      "INSERT INTO REP_FUNCIONARIO (ID, COD_FUNC, ENDERECO_IP, ACAO) VALUES (1, 10, '10.0.0.5', "
      "'I')");
  t.Exec(
      "INSERT INTO REP_FUNCIONARIO (ID, COD_FUNC, ENDERECO_IP, ACAO) VALUES (2, 10, '10.0.0.9', "
      "'I')");
  t.Exec(
      "INSERT INTO REP_FUNCIONARIO (ID, COD_FUNC, ENDERECO_IP, ACAO) VALUES (3, 99, '10.0.0.5', "
      "'I')");
  t.Exec(
      "INSERT INTO REP_FUNCIONARIO (ID, COD_FUNC, ENDERECO_IP, ACAO) VALUES (5, 10, ' 10.0.0.7', "
      "'I')");
}

}  // namespace

TYPED_TEST_P(StatementsTest, QueueRowsJoinEmployeeAndClockInIdOrder) {
  SeedQueue(*this);
  db::Query& q = this->dm.sqlFuncionario;
  q.Open();
  ASSERT_EQ(Ids(q), (std::vector<std::int64_t>{1, 4, 5}));

  q.First();
  EXPECT_EQ(q.FieldByName("COD_FUNC").AsInteger(), 10);
  EXPECT_EQ(q.FieldByName("ID_MODELO").AsInteger(), 1);
  EXPECT_EQ(q.FieldByName("ENDERECO_IP").AsString(), "10.0.0.5");
  EXPECT_EQ(q.FieldByName("ACAO").AsString(), "I");
  EXPECT_EQ(q.FieldByName("NOME").AsString(), kNameAsRead);
  // PIS and CPF are stored with dots and dashes ("123.45678.90-1") and read back as digits only;
  // the 10-character bar code reads back as its first 8.
  EXPECT_EQ(q.FieldByName("PIS").AsString(), "12345678901");
  EXPECT_EQ(q.FieldByName("CPF").AsString(), "12345678909");
  EXPECT_EQ(q.FieldByName("MODELO").AsString(), "VX7100");
  EXPECT_EQ(q.FieldByName("CODIGO_BARRAS").AsString(), "ABCDEFGH");
  EXPECT_EQ(q.FieldByName("PORTA").AsString(), "3000");

  // Stored with a blank in both tables: joined as stored, returned without it.
  q.Next();
  q.Next();
  EXPECT_EQ(q.FieldByName("ENDERECO_IP").AsString(), "10.0.0.7");
  EXPECT_EQ(q.FieldByName("MODELO").AsString(), "IDCLASS");
  EXPECT_EQ(q.FieldByName("PORTA").AsString(), "3001");
}

TYPED_TEST_P(StatementsTest, OpenQueueIsASnapshotThatDeletesAndInsertsDoNotDisturb) {
  SeedQueue(*this);
  db::Query& q = this->dm.sqlFuncionario;
  q.Open();
  this->dm.sqlDelRepFunc.SetParam("ID", 1);
  this->dm.sqlDelRepFunc.ExecSQL();
  this->dm.sqlDelRepFunc.SetParam("ID", 999);  // deleting nothing is no error
  this->dm.sqlDelRepFunc.ExecSQL();
  this->Exec(
      "INSERT INTO REP_FUNCIONARIO (ID, COD_FUNC, ENDERECO_IP, ACAO) VALUES (6, 10, '10.0.0.5', "
      "'E')");

  // The open query still yields the rows it had when opened: ID 1 is still listed after its
  // delete, and the new ID 6 is absent until the query is reopened.
  EXPECT_EQ(Ids(q), (std::vector<std::int64_t>{1, 4, 5}));
  q.Close();
  q.Open();
  EXPECT_EQ(Ids(q), (std::vector<std::int64_t>{4, 5, 6}));
  // Rows that are never selected stay in the queue.
  auto rest = this->dm.Conexao.Execute("SELECT ID FROM REP_FUNCIONARIO ORDER BY ID");
  // IDs 2, 3, 4, 5 and 6 remain: 2 and 3 are never selected, so nothing deletes them.
  ASSERT_EQ(rest.rows.size(), 5u);
  EXPECT_EQ(rest.rows[0][0].AsInteger(), 2);
}

TYPED_TEST_P(StatementsTest, ActiveClocksComeWithoutBlanksAndOnlyWhenInUse) {
  SeedModels(*this);
  // Values here are model id, serial number and an in-use flag; S3 is flagged 'F'.
  this->Exec("INSERT INTO REP_EQUIPAMENTO VALUES (1, 'S1', 'T')");
  this->Exec("INSERT INTO REP_EQUIPAMENTO VALUES (2, 'S2', 'T')");
  this->Exec("INSERT INTO REP_EQUIPAMENTO VALUES (1, 'S3', 'F')");
  this->Exec("INSERT INTO REP_REDE VALUES (' 192.168.0. 10 ', '3000', 1, 'S1')");
  this->Exec("INSERT INTO REP_REDE VALUES ('10.0.0.2', NULL, 2, 'S2')");
  this->Exec("INSERT INTO REP_REDE VALUES ('10.0.0.3', '3000', 1, 'S3')");
  this->Exec("INSERT INTO REP_REDE VALUES ('10.0.0.4', '3000', 2, 'S1')");  // model differs

  db::Query& q = this->dm.sqlEquipamentosAtivos;
  q.Open();
  ASSERT_EQ(q.RecordCount(), 2u);
  struct Clock {
    std::string ip, modelo, serie, porta;
    std::int64_t id_modelo;
    bool porta_null;
  };
  std::vector<Clock> clocks;
  // Open leaves the cursor on the first row, so the loop starts without First.
  for (; !q.Eof(); q.Next()) {
    clocks.push_back({q.FieldByName("ENDERECO_IP").AsString(), q.FieldByName("MODELO").AsString(),
                      q.FieldByName("NUMERO_SERIE").AsString(), q.FieldByName("PORTA").AsString(),
                      q.FieldByName("ID_MODELO").AsInteger(), q.FieldByName("PORTA").IsNull()});
  }
  // The query's row order is not part of the contract, so rows are sorted by serial number before
  // the checks.
  std::sort(clocks.begin(), clocks.end(), [](auto& a, auto& b) { return a.serie < b.serie; });
  EXPECT_EQ(clocks[0].ip, "192.168.0.10");
  EXPECT_EQ(clocks[0].modelo, "VX7100");
  EXPECT_EQ(clocks[0].serie, "S1");
  EXPECT_EQ(clocks[0].id_modelo, 1);
  EXPECT_EQ(clocks[0].porta, "3000");
  EXPECT_EQ(clocks[1].ip, "10.0.0.2");
  EXPECT_EQ(clocks[1].modelo, "IDCLASS");
  EXPECT_TRUE(clocks[1].porta_null);
  // A null port reads as an empty string, while IsNull still reports it as null.
  EXPECT_EQ(clocks[1].porta, "");
}

TYPED_TEST_P(StatementsTest, HighestNsrIsNumericPerSerialAndModelAndZeroWithoutPunches) {
  for (auto [nsr, serie, modelo] :
       std::vector<std::tuple<const char*, const char*, int>>{{"000000009", "S1", 1},
                                                              {"000000010", "S1", 1},
                                                              {"000000500", "S1", 2},
                                                              {"000000700", "S9", 1}}) {
    // NSRs are stored as zero-padded text, and S1 has punches under two models.
    this->Exec("INSERT INTO REP_MOVIMENTACAO (NSR, NUMERO_SERIE, ID_MODELO) VALUES (:N, :S, :M)",
               {{"N", nsr}, {"S", serie}, {"M", modelo}});
  }
  struct Case {
    Value serie;
    Value modelo;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"S1", 1, 10},          // "000000010" > "000000009" only as numbers
      {"S1", 2, 500},         // the model is part of the filter
      {"S2", 1, 0},           // a clock without punches
      {Value(), Value(), 0},  // both parameters may be null
  };
  db::Query& q = this->dm.sqlMaximoNSR;
  for (const Case& c : cases) {
    // Each case closes the query, sets both parameters and reopens it, so the statement runs again
    // with the new values.
    q.Close();
    q.SetParam("PNumSerie", c.serie);
    q.SetParam("PId_Modelo", c.modelo);
    q.Open();
    // The query always returns one row, even when nothing matches, and that row then holds 0.
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("NSR").AsInteger(), c.expected) << c.serie.AsString();
  }
}

TYPED_TEST_P(StatementsTest, StoredPunchIsFoundByNsrAndSerialNumberOnly) {
  this->Exec(
      "INSERT INTO REP_MOVIMENTACAO (NSR, NUMERO_SERIE, ID_MODELO) VALUES ('000000005', 'S1', 1)");
  struct Case {
    const char* nsr;
    const char* serie;
    bool found;
  };
  const Case cases[] = {
      {"000000005", "S1", true},
      {"000000005", "S2", false},
      {"000000006", "S1", false},
      {"5", "S1", false},  // NSR is compared as the stored text
  };
  db::Query& q = this->dm.qrChecaNsrExiste;
  for (const Case& c : cases) {
    q.Close();
    q.SetParam("PNSR", c.nsr);
    q.SetParam("sNUMERO_SERIE", c.serie);
    q.Open();
    EXPECT_EQ(!q.Eof(), c.found) << c.nsr << " " << c.serie;
  }
}

TYPED_TEST_P(StatementsTest, InsertStoresSevenParametersWithTimeOnBaseDay) {
  // 10 characters of date, 5000 filler characters and a final "ç" check that a long value with
  // non-ASCII text survives the round trip unchanged.
  const std::string movimento = "13/05/2024" + std::string(5000, 'm') + "ç";
  db::Query& q = this->dm.SqlInsertRepMovimentacao;
  q.SetParam("PNSR", "000000123");
  // The date goes in as day-first text, and below it reads back as 13 May 2024.
  q.SetParam("PDATA_MARCACAO", "13/05/2024");
  q.SetParam("PHORA_GRAVCAO", db::TimeOnBaseDay(8, 15));
  q.SetParam("PPIS", "12345678901");
  q.SetParam("PNUMERO_SERIE", "S1");
  q.SetParam("PID_MODELO", 7);
  q.SetParam("PMOVIMENTO", movimento);
  q.ExecSQL();

  const auto rows = this->dm.Conexao.Execute(
      "SELECT NSR, DATA_MARCACAO, HORA_GRAVACAO, PIS, NUMERO_SERIE, ID_MODELO, MOVIMENTO "
      "FROM REP_MOVIMENTACAO");
  ASSERT_EQ(rows.rows.size(), 1u);
  const auto& r = rows.rows[0];
  EXPECT_EQ(r[0].AsString(), "000000123");
  EXPECT_EQ(r[1].AsDateTime(), (DateTime{2024, 5, 13, 0, 0, 0}));
  // The time is stored on the base day 1899-12-30, as TimeOnBaseDay builds it.
  EXPECT_EQ(r[2].AsDateTime(), (DateTime{1899, 12, 30, 8, 15, 0}));
  EXPECT_EQ(r[3].AsString(), "12345678901");
  EXPECT_EQ(r[4].AsString(), "S1");
  EXPECT_EQ(r[5].AsInteger(), 7);
  EXPECT_EQ(r[6].AsString(), movimento);

  // The maximum query reads back what the insert wrote.
  this->dm.sqlMaximoNSR.SetParam("PNumSerie", "S1");
  this->dm.sqlMaximoNSR.SetParam("PId_Modelo", 7);
  this->dm.sqlMaximoNSR.Open();
  // The stored text "000000123" comes back as the number 123 for serial S1 and model 7.
  EXPECT_EQ(this->dm.sqlMaximoNSR.FieldByName("NSR").AsInteger(), 123);
}

TYPED_TEST_P(StatementsTest, ModelLookupGivesDescriptionEmptyForNullAndNoRowForUnknownId) {
  SeedModels(*this);
  db::Query& q = this->dm.qrGetDescModelo;
  q.SetParam("Id", 2);
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("DESCRICAO").AsString(), "IDCLASS");
  q.Close();
  q.SetParam("Id", 3);
  q.Open();
  ASSERT_FALSE(q.Eof());
  // Model 3 was seeded with a NULL description: its row exists, but the field is null and reads as
  // "".
  EXPECT_TRUE(q.FieldByName("DESCRICAO").IsNull());
  EXPECT_EQ(q.FieldByName("DESCRICAO").AsString(), "");
  q.Close();
  q.SetParam("Id", 42);
  q.Open();
  EXPECT_TRUE(q.Eof());
}

TYPED_TEST_P(StatementsTest, ConnectionIsHeldOnlyWhileAQueryIsOpen) {
  db::Connection& conexao = this->dm.Conexao;
  // No connection is held until a query opens.
  EXPECT_FALSE(conexao.Connected());
  this->dm.qrGetDescModelo.SetParam("Id", 1);
  this->dm.qrGetDescModelo.Open();
  EXPECT_TRUE(conexao.Connected());
  this->dm.sqlFuncionario.Open();
  this->dm.qrGetDescModelo.Close();
  // The connection stays open while any query is still open.
  EXPECT_TRUE(conexao.Connected());
  this->dm.sqlFuncionario.Close();
  EXPECT_FALSE(conexao.Connected());

  // Closing the connection closes its queries.
  this->dm.sqlFuncionario.Open();
  // Closing the connection directly also deactivates the query that was still open.
  conexao.Close();
  EXPECT_FALSE(this->dm.sqlFuncionario.Active());
  EXPECT_FALSE(conexao.Connected());
}

TYPED_TEST_P(StatementsTest, FailuresCarryTheReasonAndReleaseTheConnection) {
  // NUMERO_SERIE may not be null.
  db::Query& insert = this->dm.SqlInsertRepMovimentacao;
  insert.SetParam("PNSR", "000000001");
  insert.SetParam("PDATA_MARCACAO", "01/01/2024");
  insert.SetParam("PID_MODELO", 1);
  try {
    insert.ExecSQL();
    ADD_FAILURE() << "insert without serial number succeeded";
  } catch (const db::DatabaseError& e) {
    EXPECT_NE(std::string(e.what()), "");
  }
  // After the failed insert the connection is not left open.
  EXPECT_FALSE(this->dm.Conexao.Connected());
  // Naming a parameter the statement does not have is an error, as is reading a field from a
  // closed query.
  EXPECT_THROW(insert.SetParam("PNOPE", 1), db::DatabaseError);
  EXPECT_THROW(this->dm.sqlFuncionario.FieldByName("ID"), db::DatabaseError);

  // With an empty connection string, Open fails and the query is left inactive.
  this->dm.Conexao.SetConnectionString("");
  EXPECT_THROW(this->dm.sqlFuncionario.Open(), db::DatabaseError);
  EXPECT_FALSE(this->dm.sqlFuncionario.Active());
}

// Every TYPED_TEST_P above must be listed here for the suite to register and be instantiated.
REGISTER_TYPED_TEST_SUITE_P(StatementsTest, QueueRowsJoinEmployeeAndClockInIdOrder,
                            OpenQueueIsASnapshotThatDeletesAndInsertsDoNotDisturb,
                            ActiveClocksComeWithoutBlanksAndOnlyWhenInUse,
                            HighestNsrIsNumericPerSerialAndModelAndZeroWithoutPunches,
                            StoredPunchIsFoundByNsrAndSerialNumberOnly,
                            InsertStoresSevenParametersWithTimeOnBaseDay,
                            ModelLookupGivesDescriptionEmptyForNullAndNoRowForUnknownId,
                            ConnectionIsHeldOnlyWhileAQueryIsOpen,
                            FailuresCarryTheReasonAndReleaseTheConnection);

}  // namespace pontalis::test
