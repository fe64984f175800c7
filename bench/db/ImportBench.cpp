// Importing one clock's file of 100,000 punches (device-library lines) the
// way the collection step does, beside the database's own shell running the
// same statements from a script in one transaction:
//   SQLite:     GravaRepMovimento vs the sqlite3 shell (same journal
//               settings: WAL, synchronous=NORMAL). Target: >= 2x the shell.
//   PostgreSQL: GravaRepMovimento through ODBC vs psql, on the tests' own
//               server. Target: >= 1x psql.
// The script: the stored NSRs of the serial number within the file's range,
// then one INSERT per punch, as the import's statements write them.
// Ratio = shell seconds / import seconds (higher is better).
//
//   pontalis_db_bench [--no-postgres] [PUNCHES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Databases.h"
#include "TestDirs.h"
#include "sync/TdmPrincipal.h"

namespace pontalis::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kSerie = "00071000000000001";
constexpr const char* kPis = "12034567899";

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Digits(long value, int width) {
  std::string text = std::to_string(value);
  return std::string(static_cast<std::size_t>(width) - std::min<std::size_t>(width, text.size()),
                     '0') +
         text;
}

struct Punch {
  std::string nsr, ddmmyyyy, hhmm;
};

// Punch n: one minute after punch n-1, from 1 January 2024 00:00 on, in
// 28-day months so every date is valid.
Punch MakePunch(long n) {
  const long minutes = n - 1;
  const long day = minutes / 1440, minute_of_day = minutes % 1440;
  const long month = day / 28 % 12, year = 2024 + day / (28 * 12);
  return Punch{Digits(n, 9), Digits(day % 28 + 1, 2) + Digits(month + 1, 2) + Digits(year, 4),
               Digits(minute_of_day / 60, 2) + Digits(minute_of_day % 60, 2)};
}

// The device library's AFD file: "%09d|3|%-8s|%-4s|%-12s" per punch.
void WriteAfd(const fs::path& file, long punches) {
  std::ofstream out(file, std::ios::binary);
  for (long n = 1; n <= punches; ++n) {
    const Punch p = MakePunch(n);
    out << p.nsr << "|3|" << p.ddmmyyyy << '|' << p.hhmm << '|' << kPis << " \r\n";
  }
}

enum class Dialect { kSqlite, kPostgres };

// The statements of the import with their values written in.
void WriteScript(const fs::path& file, long punches, Dialect dialect) {
  std::ofstream out(file, std::ios::binary);
  if (dialect == Dialect::kSqlite) {
    out << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n";
  }
  out << "BEGIN;\n";
  out << "SELECT NSR FROM REP_MOVIMENTACAO WHERE NUMERO_SERIE='" << kSerie << "' AND NSR BETWEEN '"
      << Digits(1, 9) << "' AND '" << Digits(punches, 9) << "';\n";
  for (long n = 1; n <= punches; ++n) {
    const Punch p = MakePunch(n);
    const std::string date =
        p.ddmmyyyy.substr(0, 2) + "/" + p.ddmmyyyy.substr(2, 2) + "/" + p.ddmmyyyy.substr(4, 4);
    const std::string time =
        "'1899-12-30 " + p.hhmm.substr(0, 2) + ":" + p.hhmm.substr(2, 2) + ":00'";
    out << "INSERT INTO REP_MOVIMENTACAO(NSR,DATA_MARCACAO,HORA_GRAVACAO,PIS,NUMERO_SERIE,"
           "ID_MODELO,MOVIMENTO) VALUES ('"
        << p.nsr << "',";
    if (dialect == Dialect::kSqlite) {
      out << "substr('" << date << "',7,4)||'-'||substr('" << date << "',4,2)||'-'||substr('"
          << date << "',1,2)";
    } else {
      out << "to_date('" << date << "','DD/MM/YYYY')";
    }
    out << ',' << time << ",'" << kPis << "','" << kSerie << "',1,'" << date << "');\n";
  }
  out << "COMMIT;\n";
}

class CountingLog : public LogSink {
 public:
  void GeraLog(const std::string& tipo, const std::string& msg) override {
    if (tipo.rfind("Erro", 0) == 0) {
      ++errors;
      if (errors == 1) std::fprintf(stderr, "  first error: %s\n", msg.c_str());
    }
  }
  int errors = 0;
};

// Seconds the import of `afd` took into the database; -1 when it failed or
// stored another count.
double TimeImport(const std::string& connection_string, const fs::path& work, long punches) {
  CountingLog log;
  TdmPrincipal dm(log, "/nonexistent");
  dm.Conexao.SetConnectionString(connection_string);
  dm.Conexao.Execute("INSERT INTO REP_MODELO (ID_MODELO, DESCRICAO) VALUES (1, 'VX7100')");
  const auto start = Clock::now();
  const bool ok = dm.GravaRepMovimento(work.string(), kSerie, 1);
  const double seconds = Since(start);
  const auto stored =
      dm.Conexao.Execute("SELECT COUNT(*) FROM REP_MOVIMENTACAO").rows.at(0).at(0).AsInteger();
  if (!ok || log.errors > 0 || stored != punches) {
    std::fprintf(stderr, "  import failed: %lld of %ld rows, %d errors\n",
                 static_cast<long long>(stored), punches, log.errors);
    return -1;
  }
  return seconds;
}

double TimeCommand(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Since(start);
}

void Report(const char* what, double import_s, double shell_s, const char* shell, double target,
            long punches) {
  std::printf("%s, %ld punches:\n", what, punches);
  if (import_s <= 0 || shell_s <= 0) {
    std::printf("  FAILED (import %.2f s, %s %.2f s)\n", import_s, shell, shell_s);
    return;
  }
  const double ratio = shell_s / import_s;
  std::printf("  import  %7.2f s  %9.0f punches/s\n", import_s, punches / import_s);
  std::printf("  %-7s %7.2f s  %9.0f punches/s (same statements, one transaction)\n", shell,
              shell_s, punches / shell_s);
  std::printf("  ratio   %7.2f x   target >= %.0fx: %s\n", ratio, target,
              ratio >= target ? "met" : "MISSED");
}

void SqliteBench(const TempDir& dir, const fs::path& work, long punches) {
  const fs::path imported = dir.path() / "import.db";
  CreateSqliteDatabase(imported);
  const double import_s = TimeImport(SqliteConnectionString(imported), work, punches);

  const fs::path shell_db = dir.path() / "shell.db";
  CreateSqliteDatabase(shell_db);
  const fs::path script = dir.path() / "sqlite.sql";
  WriteScript(script, punches, Dialect::kSqlite);
  const double shell_s =
      TimeCommand("sqlite3 '" + shell_db.string() + "' < '" + script.string() + "' > /dev/null");
  Report("SQLite", import_s, shell_s, "sqlite3", 2, punches);
}

void PostgresBench(const TempDir& dir, const fs::path& work, long punches) {
  PostgresServer& server = SharedPostgres();
  const fs::path schema = SourceDir() / "sql/postgresql/schema.sql";
  server.CreateDatabase("bench_import");
  ApplyScript("Provider=MSDASQL;" + server.OdbcConnectionString("bench_import"), schema);
  const double import_s =
      TimeImport("Provider=MSDASQL;" + server.OdbcConnectionString("bench_import"), work, punches);

  server.CreateDatabase("bench_psql");
  ApplyScript("Provider=MSDASQL;" + server.OdbcConnectionString("bench_psql"), schema);
  const fs::path script = dir.path() / "postgres.sql";
  WriteScript(script, punches, Dialect::kPostgres);
  const std::string psql = (PostgresServer::BinDir() / "psql").string();
  const double psql_s = TimeCommand(
      psql + " -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(server.port()) +
      " -U postgres -d bench_psql -f '" + script.string() + "' > /dev/null");
  Report("PostgreSQL through ODBC", import_s, psql_s, "psql", 1, punches);
}

}  // namespace
}  // namespace pontalis::test

int main(int argc, char** argv) {
  using namespace pontalis::test;
  bool postgres = true;
  long punches = 100000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-postgres") == 0) {
      postgres = false;
    } else {
      punches = std::atol(argv[i]);
    }
  }
  if (punches < 1) punches = 100000;
  TempDir dir("pontalis-import-bench");
  const auto work = dir.path() / "ArquivoPonto";
  std::filesystem::create_directories(work);
  WriteAfd(work / "REG3_00071000000000001_20240101000000.txt", punches);
  SqliteBench(dir, work, punches);
  if (postgres) PostgresBench(dir, work, punches);
  return 0;
}
