// The connection step of every cycle: the connection library is loaded from
// its file, asked for the connection string, released; the connection is
// tested once; each outcome is one log line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ConectarFixture.h"
#include "Databases.h"
#include "LoopbackPort.h"
#include "TestDirs.h"
#include "platform/ConnectionLibrary.h"
#include "platform/DynamicLibrary.h"
#include "sync/TdmPrincipal.h"
#include "sync/db/BackendFactory.h"
#include "sync/db/SqliteBackend.h"

namespace pontalis::test {
namespace {

namespace fs = std::filesystem;

// Only a single success line may be logged, the answer is kept as the connection string, and
// neither the connection nor the library stays open.
TEST_F(ConectarTest, SuccessKeepsTheConnectionStringAndLeavesNothingOpenOrLoaded) {
  const std::string cs = NewSqliteDatabase("Pontalis.db");
  Answer(cs);
  TdmPrincipal dm(log, library());
  dm.Conectar();

  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].tipo, "Info");
  EXPECT_EQ(log.lines[0].msg, kConectadoComSucesso);
  EXPECT_EQ(dm.Conexao.ConnectionString(), cs);
  EXPECT_FALSE(dm.Conexao.Connected());
  EXPECT_FALSE(DynamicLibrary::IsResident(library()));
  // The owning application may write at the same time: the file is left in
  // WAL mode, and this connection waits instead of failing when it is busy.
  EXPECT_EQ(dm.Conexao.Execute("PRAGMA journal_mode").rows.at(0).at(0).AsString(), "wal");
  // The busy timeout read back must equal the backend's constant, so the setting reaches this
  // connection.
  EXPECT_EQ(dm.Conexao.Execute("PRAGMA busy_timeout").rows.at(0).at(0).AsInteger(),
            db::kSqliteBusyTimeoutMs);
  // The tested connection string serves the cycle's queries.
  dm.qrGetDescModelo.SetParam("Id", 1);
  // The fresh database has no model rows, so Eof shows the query ran against the new file rather
  // than failing.
  dm.qrGetDescModelo.Open();
  EXPECT_TRUE(dm.qrGetDescModelo.Eof());
}

TEST_F(ConectarTest, WithoutAPathTheLibraryBesideTheExecutableIsUsed) {
  const std::string cs = NewSqliteDatabase("Pontalis.db");
  // The copied file beside the test is not involved here, so the environment variable is what the
  // library beside the binary answers; it is unset again right after.
  setenv("VARZO_CONEXAO", cs.c_str(), 1);
  TdmPrincipal dm(log);
  dm.Conectar();
  unsetenv("VARZO_CONEXAO");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].msg, kConectadoComSucesso);
  EXPECT_EQ(dm.Conexao.ConnectionString(), cs);
  EXPECT_FALSE(DynamicLibrary::IsResident((BinaryDir() / kConnectionLibraryFile).string()));
}

TEST_F(ConectarTest, LibraryIsLoadedAndReleasedInEveryCycle) {
  Answer(NewSqliteDatabase("Pontalis.db"));
  TdmPrincipal dm(log, library());
  dm.Conectar();
  EXPECT_FALSE(DynamicLibrary::IsResident(library()));

  // Gone between cycles: this cycle cannot find it and forgets the last
  // connection string.
  const fs::path kept = dir.path() / "kept.so";
  // Renaming the library away makes the second cycle's load fail; the empty string shows a failed
  // cycle keeps no earlier answer.
  fs::rename(library(), kept);
  dm.Conectar();
  EXPECT_EQ(dm.Conexao.ConnectionString(), "");

  // Back, answering another database: the next cycle loads it again.
  fs::rename(kept, library());
  const std::string other = NewSqliteDatabase("Outro.db");
  Answer(other);
  dm.Conectar();
  EXPECT_EQ(dm.Conexao.ConnectionString(), other);
  EXPECT_FALSE(DynamicLibrary::IsResident(library()));

  // Three cycles give three lines: success, missing module, success.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0].msg, kConectadoComSucesso);
  EXPECT_EQ(log.lines[1].tipo, "Erro");
  EXPECT_EQ(log.lines[1].msg, kModuloNaoEncontrado);
  EXPECT_EQ(log.lines[2].msg, kConectadoComSucesso);
}

TEST_F(ConectarTest, EachFailureIsOneErrorLinePerCycleAndTheCycleGoesOn) {
  struct Case {
    const char* what;
    std::string library;
    std::string answer;
    std::string expected_msg_start;
    // The library path is also checked after each case to confirm nothing stays resident.
    std::string reason_part;  // empty: the line is exactly the fixed text
  };
  const Case cases[] = {
      {"library missing", dir.File("nada/Varzo_Con.so"), "", kModuloNaoEncontrado, ""},
      {"export missing", (BinaryDir() / "NoExport.so").string(), "", kErroAoConectar,
       "ConexaoVarzo"},
      {"database file missing", library(), SqliteConnectionString(dir.path() / "nenhum.db"),
       kErroAoConectar, "unable to open"},
      {"unknown provider", library(), "Provider=Nada.1;Data Source=x", kErroAoConectar,
       "Provedor não suportado: Nada.1"},
      {"not a database", library(), SqliteConnectionString(dir.path() / "Varzo_Con.ini"),
       kErroAoConectar, "not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.lines.clear();
    Answer(c.answer);
    TdmPrincipal dm(log, c.library);
    // Two cycles per case show that each failure logs exactly one line and that a failed cycle
    // does not stop the next.
    dm.Conectar();
    dm.Conectar();
    ASSERT_EQ(log.lines.size(), 2u);
    for (const auto& line : log.lines) {
      EXPECT_EQ(line.tipo, "Erro");
      if (c.reason_part.empty()) {
        EXPECT_EQ(line.msg, c.expected_msg_start);
      } else {
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        EXPECT_EQ(line.msg.rfind(c.expected_msg_start, 0), 0u) << line.msg;
        EXPECT_NE(line.msg.find(c.reason_part), std::string::npos) << line.msg;
      }
    }
    EXPECT_FALSE(dm.Conexao.Connected());
    EXPECT_FALSE(DynamicLibrary::IsResident(c.library));
  }
}

TEST_F(ConectarTest, UnreachableSqlServerGivesOneLineWithTheReasonPerCycleAndNoPassword) {
  // Because the port is held but nothing listens, the connection is refused quickly and the test
  // does not wait on a timeout.
  HeldPort port;  // bound and never listening: refused at once
  const std::string password = "Segredo#2024";
  Answer("Provider=SQLOLEDB.1;Password=" + password +
         ";Persist Security Info=True;User ID=sa;Initial Catalog=Ponto;Data Source=127.0.0.1," +
         std::to_string(port.port()));
  TdmPrincipal dm(log, library());
  dm.Conectar();
  dm.Conectar();

  ASSERT_EQ(log.lines.size(), 2u);
  for (const auto& line : log.lines) {
    EXPECT_EQ(line.tipo, "Erro");
    EXPECT_EQ(line.msg.rfind(kErroAoConectar, 0), 0u) << line.msg;
    // More than five characters past the prefix means some reason text follows it.
    EXPECT_GT(line.msg.size(), std::string(kErroAoConectar).size() + 5) << "no reason given";
    // The password inside the connection string must not appear in the logged line.
    EXPECT_EQ(line.msg.find(password), std::string::npos) << line.msg;
  }
  // The string stays for the cycle; its queries fail on their own.
  EXPECT_NE(dm.Conexao.ConnectionString().find("SQLOLEDB.1"), std::string::npos);
}

class StandInLibraryTest : public ConectarTest {
 protected:
  std::string Ask() {
    // The export is called directly, without TdmPrincipal, to see the raw answer of the copied
    // library.
    DynamicLibrary lib = DynamicLibrary::Open(library());
    EXPECT_TRUE(lib.IsLoaded()) << lib.Error();
    auto fn = reinterpret_cast<ConexaoVarzoFn>(lib.Symbol(kConnectionExport));
    EXPECT_NE(fn, nullptr);
    if (fn == nullptr) return "<no export>";
    OleString answer;
    fn(answer.Address(), 0);
    return answer.ToUtf8();
  }
};

// Precedence traced step by step: with nothing set, the default database beside the binary; then
// the file beside the library; then the environment variable over both.
TEST_F(StandInLibraryTest, AnswersFromEnvironmentThenFileBesideItThenDefaultDatabase) {
  const std::string expected_default =
      "Provider=SQLite;Data Source=" + (BinaryDir() / "Pontalis.db").string();
  EXPECT_EQ(Ask(), expected_default);
  EXPECT_EQ(db::ResolveTarget(expected_default).sqlite_path,
            (BinaryDir() / "Pontalis.db").string());

  // The file's leading marker bytes, surrounding spaces, the CRLF and the second line are all
  // dropped; only the trimmed first line is returned.
  WriteFile(dir.path() / "Varzo_Con.ini",
            "\xEF\xBB\xBF  Provider=SQLite;Data Source=/dados/Ponto.db \r\nsegunda linha\r\n");
  EXPECT_EQ(Ask(), "Provider=SQLite;Data Source=/dados/Ponto.db");

  setenv("VARZO_CONEXAO", "Provider=MSDASQL;DSN=Ponto", 1);
  EXPECT_EQ(Ask(), "Provider=MSDASQL;DSN=Ponto");
  unsetenv("VARZO_CONEXAO");
}

}  // namespace
}  // namespace pontalis::test
