// ADO connection strings: parsing, the mapping of each provider onto a
// backend, and keeping passwords out of reasons.
#include <gtest/gtest.h>

#include "base/ExecutablePath.h"
#include "sync/db/BackendFactory.h"
#include "sync/db/ConnectionString.h"
#include "sync/db/DatabaseError.h"
#include "sync/db/OdbcBackend.h"
#include "sync/db/Statements.h"

namespace pontalis::db {
namespace {

TEST(ConnectionStringParse, QuotesBlanksCaseAndRepeats) {
  const auto cs = ConnectionString::Parse(
      " provider = SQLOLEDB.1 ;;Password='a;b''c' ;User ID=\"sa\";"
      "Extended Properties={DSN=x;UID=y};DATA SOURCE=primeiro;Data Source=ultimo;Vazio=");
  EXPECT_EQ(cs.Get("Provider"), "SQLOLEDB.1");
  EXPECT_EQ(cs.Get("password"), "a;b'c");
  EXPECT_EQ(cs.Get("USER ID"), "sa");
  EXPECT_EQ(cs.Get("Extended Properties"), "DSN=x;UID=y");
  EXPECT_EQ(cs.Get("Data Source"), "ultimo");
  EXPECT_EQ(cs.Get("Vazio"), "");
  EXPECT_EQ(cs.Get("Initial Catalog"), std::nullopt);
  EXPECT_EQ(cs.Pairs().size(), 6u);
}

TEST(ConnectionStringParse, RejectsBrokenTextWithoutEchoingValues) {
  for (const char* text : {"Provider=SQLite;Password='Segredo", "Provider=SQLite;Segredo"}) {
    try {
      ConnectionString::Parse(text);
      ADD_FAILURE() << text;
    } catch (const DatabaseError& e) {
      EXPECT_EQ(std::string(e.what()).find("Segredo"), std::string::npos) << e.what();
    }
  }
}

// A value written with AdoValue reads back as it was, whatever its first
// character (a leading "{" once came back cut at its "}"); so does one written
// with OdbcValue, where ODBC, which knows no quotes, reads it the same way.
TEST(ConnectionStringQuoting, WrittenValuesReadBackUnchanged) {
  for (const std::string value :
       {"{eH}  Dr\x01rs", "{a}", "}b", "'x'", "\"y\"", "a;b", " pad ", "p=q", "{", ""}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ConnectionString::Parse("Key=" + AdoValue(value) + ";").Get("key"), value);
    if (value.empty() || (value[0] != '\'' && value[0] != '"')) {
      EXPECT_EQ(ConnectionString::Parse("Key=" + OdbcValue(value) + ";").Get("key"), value);
    }
  }
}

TEST(ResolveTarget, SqlServerProvidersMapOntoTheOdbcDriver) {
  struct Case {
    std::string ado;
    std::string odbc;
  };
  const std::string driver = "Driver={FreeTDS};";
  const std::string tail = "TDS_Version=7.4;ClientCharset=UTF-8;";
  const Case cases[] = {
      {"Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=p;"
       "Initial Catalog=Ponto;Data Source=srv01",
       driver + "Server=srv01;Port=1433;" + tail + "Database=Ponto;UID=sa;PWD=p;"},
      {"Provider=SQLOLEDB;Data Source=tcp:10.0.0.1,1500;User ID=sa;Password=a;b",
       // an unquoted ";" ends the value, as in ADO
       ""},
      {"Provider=MSOLEDBSQL;Data Source=10.0.0.1,1500;Password=\"a;b\"",
       driver + "Server=10.0.0.1;Port=1500;" + tail + "PWD={a;b};"},
      {"Provider=SQLNCLI11;Data Source=srv\\SQLEXPRESS;Integrated Security=SSPI;User ID=x",
       driver + "Server=srv\\SQLEXPRESS;" + tail + "Trusted_Connection=Yes;"},
      {"Provider=SQLOLEDB.1;Data Source=(local);Application Name=Pontalis",
       driver + "Server=localhost;Port=1433;" + tail + "APP=Pontalis;"},
  };
  for (const Case& c : cases) {
    if (c.odbc.empty()) {
      EXPECT_THROW(ResolveTarget(c.ado), DatabaseError) << c.ado;
      continue;
    }
    const BackendTarget target = ResolveTarget(c.ado);
    EXPECT_EQ(target.kind, BackendTarget::Kind::Odbc) << c.ado;
    EXPECT_EQ(target.odbc_connection_string, c.odbc) << c.ado;
  }
}

TEST(ResolveTarget, OdbcAndSqliteProviders) {
  struct Case {
    std::string ado;
    BackendTarget::Kind kind;
    std::string expected;  // ODBC string or SQLite path
  };
  const Case cases[] = {
      {"Provider=MSDASQL.1;Driver={PostgreSQL Unicode};Server=h;Port=5;Database=d;Uid=u;Pwd=p",
       BackendTarget::Kind::Odbc,
       "Driver={PostgreSQL Unicode};Server=h;Port=5;Database=d;Uid=u;Pwd=p;"},
      {"Provider=MSDASQL;Data Source=MinhaDSN;User ID=u;Password=p;Initial Catalog=c",
       BackendTarget::Kind::Odbc, "DSN=MinhaDSN;UID=u;PWD=p;DATABASE=c;"},
      {"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"DSN=x;UID=y\"",
       BackendTarget::Kind::Odbc, "DSN=x;UID=y;"},
      {"DSN=SemProvider", BackendTarget::Kind::Odbc, "DSN=SemProvider;"},
      {"Provider=SQLite;Data Source=\"/dados/Ponto;1.db\"", BackendTarget::Kind::Sqlite,
       "/dados/Ponto;1.db"},
      {"Provider=SQLite;Data Source=Pontalis.db", BackendTarget::Kind::Sqlite,
       ExecutableDirectory() + "Pontalis.db"},
  };
  for (const Case& c : cases) {
    const BackendTarget target = ResolveTarget(c.ado);
    EXPECT_EQ(target.kind, c.kind) << c.ado;
    EXPECT_EQ(
        c.kind == BackendTarget::Kind::Odbc ? target.odbc_connection_string : target.sqlite_path,
        c.expected)
        << c.ado;
  }
}

TEST(ResolveTarget, RefusesWhatNoBackendCanServe) {
  for (const char* ado :
       {"", "  ;  ", "Provider=SQLite", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb",
        "Provider=MSDASQL"}) {
    EXPECT_THROW(ResolveTarget(ado), DatabaseError) << ado;
  }
}

TEST(OdbcDialect, FollowsTheServerOrDriverName) {
  EXPECT_EQ(DialectForOdbcName("PostgreSQL"), Dialect::PostgreSql);
  EXPECT_EQ(DialectForOdbcName("psqlodbcw.so"), Dialect::PostgreSql);
  EXPECT_EQ(DialectForOdbcName("Microsoft SQL Server"), Dialect::SqlServer);
  EXPECT_EQ(DialectForOdbcName("libtdsodbc.so"), Dialect::SqlServer);
  EXPECT_EQ(DialectForOdbcName("SQLite"), Dialect::Sqlite);
}

TEST(HideSecrets, MasksEveryPasswordOccurrence) {
  const std::string cs = "Provider=SQLOLEDB.1;User ID=sa;Password=Segredo1;Data Source=x";
  EXPECT_EQ(HideSecrets("login sa/Segredo1 falhou (Segredo1)", cs), "login sa/*** falhou (***)");
  EXPECT_EQ(HideSecrets("sem senha aqui", cs), "sem senha aqui");
  EXPECT_EQ(HideSecrets("PWD=abcd", "Driver={x};PWD=abcd"), "PWD=***");
}

// A SQL Server login or server with XACT_ABORT ON would end the whole
// per-clock transaction at the first row refused by the unique key, while
// the import goes on as if only that row had gone: every session turns it
// off, beside the date format.
TEST(SessionSetup, SqlServerSessionsTurnXactAbortOffAndReadDatesDayFirst) {
  const std::vector<std::string> sql_server = SessionSetupSql(Dialect::SqlServer);
  EXPECT_EQ(sql_server, (std::vector<std::string>{"SET DATEFORMAT dmy", "SET XACT_ABORT OFF"}));
  EXPECT_TRUE(SessionSetupSql(Dialect::PostgreSql).empty());
  EXPECT_TRUE(SessionSetupSql(Dialect::Sqlite).empty());
}

}  // namespace
}  // namespace pontalis::db
