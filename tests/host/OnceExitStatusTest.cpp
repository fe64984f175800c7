// The exit status of a single cycle (--once) of the real program against a
// real SQLite database, the real connection library stand-in and the VX7100
// simulator on loopback: 0 only when every step succeeded, else 1 with one
// line on stderr that says what failed and where the log is.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <fstream>
#include <memory>

#include "Databases.h"
#include "LoopbackPort.h"
#include "ProgramRunner.h"
#include "Simulator.h"
#include "sync/db/Connection.h"

namespace {

using namespace program_test;

constexpr const char* kSerial = "00071000000000001";

// The program with the connection library stand-in beside it; the library
// answers "Pontalis.db" beside the program unless VARZO_CONEXAO says else.
// The device library gives up on a silent clock after 1 s.
void InstallWithConnectionLibrary(const TempDir& dir) {
  InstallProgram(dir);
  fs::copy_file(VARZO_CON_LIB, dir.path() / fs::path(VARZO_CON_LIB).filename());
  std::ofstream(dir.File("Vexor7100.ini")) << "TIMEOUT=1\n";
}

void Sql(const TempDir& dir, const std::string& sql) {
  pontalis::db::Connection connection;
  connection.SetConnectionString(pontalis::test::SqliteConnectionString(dir.File("Pontalis.db")));
  connection.Open();
  connection.Execute(sql);
}

long long Count(const TempDir& dir, const std::string& table) {
  pontalis::db::Connection connection;
  connection.SetConnectionString(pontalis::test::SqliteConnectionString(dir.File("Pontalis.db")));
  connection.Open();
  return connection.Execute("SELECT COUNT(*) FROM " + table).rows.at(0).at(0).AsInteger();
}

void AddVx7100Clock(const TempDir& dir, const std::string& serial, uint16_t port) {
  Sql(dir, "INSERT INTO REP_EQUIPAMENTO (ID_MODELO, NUMERO_SERIE, CHK_EM_USO) VALUES (1, '" +
               serial + "', 'T')");
  Sql(dir,
      "INSERT INTO REP_REDE (ENDERECO_IP, PORTA, ID_MODELO, NUMERO_SERIE) VALUES "
      "('127.0.0.1', '" +
          std::to_string(port) + "', 1, '" + serial + "')");
}

void CreateDatabaseWithModels(const TempDir& dir) {
  pontalis::test::CreateSqliteDatabase(dir.File("Pontalis.db"));
  Sql(dir,
      "INSERT INTO REP_MODELO (ID_MODELO, DESCRICAO) VALUES (1, 'VX7100'), (2, 'VX7100-IN'), "
      "(3, 'IDCLASS'), (4, 'IDCLASS671')");
}

std::string FailureLine(const TempDir& dir, const std::string& summary) {
  return "Pontalis: " + summary + " (detalhes em " + dir.File("Pontalis.log") + ")\n";
}

TEST(OnceExitStatus, DatabaseDown) {
  struct Case {
    const char* label;
    std::string conexao;
  } cases[] = {
      {"database file missing", "Provider=SQLite;Data Source=missing.db"},
      {"connection string not understood", "Provider=SQLite;Data Source='unterminated"},
      {"unknown provider", "Provider=Nenhum;Data Source=x"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    InstallWithConnectionLibrary(dir);
    Program program(dir, {"--once"}, Env({"VARZO_CONEXAO=" + c.conexao}));
    EXPECT_EQ(program.Wait(), 1) << c.label;
    EXPECT_EQ(program.Stderr(), FailureLine(dir, "banco de dados não conectado")) << c.label;
  }
}

TEST(OnceExitStatus, MissingTables) {
  TempDir dir;
  InstallWithConnectionLibrary(dir);
  std::ofstream(dir.File("Pontalis.db")).close();  // an empty SQLite database
  Sql(dir, "CREATE TABLE OUTRA (X INTEGER)");
  Program program(dir, {"--once"});
  EXPECT_EQ(program.Wait(), 1);
  // The queue and the clock query both fail on the missing tables; the
  // connection itself worked.
  const std::string err = program.Stderr();
  EXPECT_EQ(err.rfind("Pontalis: ", 0), 0u) << err;
  EXPECT_NE(err.find("coleta não concluída"), std::string::npos) << err;
  EXPECT_EQ(err.find("banco de dados não conectado"), std::string::npos) << err;
  EXPECT_NE(err.find("(detalhes em " + dir.File("Pontalis.log") + ")\n"), std::string::npos);
}

TEST(OnceExitStatus, AllClocksDead) {
  TempDir dir;
  TempDir elsewhere;  // started from another folder: the program still finds its settings
  InstallWithConnectionLibrary(dir);
  CreateDatabaseWithModels(dir);
  AddVx7100Clock(dir, "00071000000000001", pontalis::test::FreeLoopbackPort(SOCK_DGRAM));
  AddVx7100Clock(dir, "00071000000000002", pontalis::test::FreeLoopbackPort(SOCK_DGRAM));
  ProgramOptions options;
  options.cwd = elsewhere.path().string();
  Program program(dir, {"--once"}, options);
  // Two silent clocks at 1 s each; with the device library's default of
  // 10 s (its settings file not found in the working folder) it would take
  // far longer.
  EXPECT_EQ(program.Wait(8s), 1);
  EXPECT_EQ(program.Stderr(), FailureLine(dir, "2 de 2 relógios sem coleta"));
  EXPECT_EQ(Count(dir, "REP_MOVIMENTACAO"), 0);
}

// A pseudo-terminal for the program's stdout, read by the test.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      slave_path_ = ::ptsname(master_);
    }
  }
  ~PseudoTerminal() {
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return !slave_path_.empty(); }
  const std::string& slave_path() const { return slave_path_; }
  // What the program wrote, without the terminal's CR before each LF.
  std::string Drain() {
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(master_, buf, sizeof(buf))) > 0;) text.append(buf, n);
    std::string plain;
    for (char c : text) {
      if (c != '\r') plain += c;
    }
    return plain;
  }

 private:
  int master_ = -1;
  std::string slave_path_;
};

// Every step succeeds: exit 0 and nothing on stderr, even with an unknown
// key in Pontalis.ini. On a terminal, one line names the log and the
// database.
TEST(OnceExitStatus, Success) {
  TempDir dir;
  InstallWithConnectionLibrary(dir);
  CreateDatabaseWithModels(dir);
  std::ofstream(dir.File("Pontalis.ini")) << "CHAVE_DESCONHECIDA=1\nCOLLECT_WORKERS=muitos\n";
  vxsim::Config config;
  config.serial_number = kSerial;
  vxsim::Simulator clock(config);
  AddVx7100Clock(dir, kSerial, clock.Start());
  clock.GeneratePunches(25);

  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  ProgramOptions options;
  options.stdout_path = terminal.slave_path();
  Program program(dir, {"--once"}, options);
  EXPECT_EQ(program.Wait(), 0) << program.Stderr();
  EXPECT_EQ(program.Stderr(), "");
  EXPECT_EQ(Count(dir, "REP_MOVIMENTACAO"), 25);
  const std::string shown = terminal.Drain();
  const std::string start = "Pontalis: log em " + dir.File("Pontalis.log") +
                            "; pasta de dados: " + dir.File("") + "; banco: SQLite " +
                            dir.File("Pontalis.db") + "\n";
  EXPECT_EQ(shown.substr(0, start.size()), start);
  const std::string cycle = shown.substr(std::min(start.size(), shown.size()));
  EXPECT_EQ(cycle.rfind("Pontalis: ciclo das ", 0), 0u) << shown;
  EXPECT_NE(cycle.find(": ok; 1 relógio, 25 marcações\n"), std::string::npos) << shown;
  // The single cycle leaves its status behind for --status.
  const std::string saved = ReadAll(dir.File("Pontalis.status.json"));
  EXPECT_NE(saved.find("\"serial\": \"" + std::string(kSerial) + "\""), std::string::npos) << saved;
  size_t settings_lines = 0;
  for (const auto& line : LogLines(dir)) {
    settings_lines += Body(line).rfind("Erro : Configuração: ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(settings_lines, 2u) << "the bad settings are logged, and the run still succeeds";
  Program status(dir, {"--status"});
  EXPECT_EQ(status.Wait(), 0) << status.Stderr();
  EXPECT_NE(status.Stdout().find(kSerial), std::string::npos) << status.Stdout();
}

// A service started on a terminal says where its log, its data and its
// database are at once, not after its first cycle (a minute away here).
TEST(OnceExitStatus, ServiceOnATerminalTellsWhereAtOnce) {
  TempDir dir;
  InstallWithConnectionLibrary(dir);
  CreateDatabaseWithModels(dir);
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  ProgramOptions options;
  options.stdout_path = terminal.slave_path();
  Program program(dir, {"--interval", "60"}, options);
  ASSERT_TRUE(program.spawned());
  std::string shown;
  const auto started = std::chrono::steady_clock::now();
  WaitFor(
      [&] {
        shown += terminal.Drain();
        return shown.find('\n') != std::string::npos;
      },
      std::chrono::seconds(1));
  const auto waited = std::chrono::steady_clock::now() - started;
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_LT(waited, std::chrono::seconds(1));
  EXPECT_EQ(shown, "Pontalis: log em " + dir.File("Pontalis.log") + "; pasta de dados: " +
                       dir.File("") + "; banco: SQLite " + dir.File("Pontalis.db") + "\n");
}

}  // namespace
