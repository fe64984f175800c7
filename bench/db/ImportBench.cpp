// Importing one clock's file of 100,000 punches (device-library lines) the
// way the collection step does, beside the database's own shell running the
// same work from a script in one transaction:
//   SQLite:     GravaRepMovimento vs the sqlite3 shell (same journal
//               settings: WAL, synchronous=NORMAL). Target: >= 2x the shell.
//   PostgreSQL: GravaRepMovimento through ODBC vs psql, on the tests' own
//               server. Target: >= 1x psql.
// Two scripts per database: the import's own statements with the values
// written in (a range query of stored NSRs per 10,000 punches, multi-row
// INSERTs of the import's size), and one INSERT per punch after one range
// query. Ratio = shell seconds / import seconds (higher is better).
//
//   pontalis_db_bench [--no-postgres] [PUNCHES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Databases.h"
#include "TestDirs.h"
#include "sync/TdmPrincipal.h"
#include "sync/db/ImportStatements.h"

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

// How a script groups the import's work.
struct ScriptShape {
  long rows_per_insert;  // rows per INSERT statement
  long rows_per_query;   // punches per stored-NSR range query
};

// One row's VALUES tuple, as the import's insert computes it.
std::string Values(long n, Dialect dialect) {
  const Punch p = MakePunch(n);
  const std::string date =
      p.ddmmyyyy.substr(0, 2) + "/" + p.ddmmyyyy.substr(2, 2) + "/" + p.ddmmyyyy.substr(4, 4);
  const std::string date_sql = dialect == Dialect::kSqlite
                                   ? "substr('" + date + "',7,4)||'-'||substr('" + date +
                                         "',4,2)||'-'||substr('" + date + "',1,2)"
                                   : "to_date('" + date + "','DD/MM/YYYY')";
  return "('" + p.nsr + "'," + date_sql + ",'1899-12-30 " + p.hhmm.substr(0, 2) + ":" +
         p.hhmm.substr(2, 2) + ":00','" + kPis + "','" + kSerie + "',1,'" + date + "')";
}

// The import's statements with their values written in, in one transaction:
// per block of punches the stored NSRs of its range, then its inserts.
void WriteScript(const fs::path& file, long punches, Dialect dialect, ScriptShape shape) {
  std::ofstream out(file, std::ios::binary);
  if (dialect == Dialect::kSqlite) {
    out << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n";
  }
  out << "BEGIN;\n";
  for (long block = 1; block <= punches; block += shape.rows_per_query) {
    const long block_end = std::min(punches, block + shape.rows_per_query - 1);
    out << "SELECT NSR FROM REP_MOVIMENTACAO WHERE NUMERO_SERIE='" << kSerie
        << "' AND NSR BETWEEN '" << Digits(block, 9) << "' AND '" << Digits(block_end, 9) << "';\n";
    for (long n = block; n <= block_end; n += shape.rows_per_insert) {
      out << "INSERT INTO REP_MOVIMENTACAO(NSR,DATA_MARCACAO,HORA_GRAVACAO,PIS,NUMERO_SERIE,"
             "ID_MODELO,MOVIMENTO) VALUES ";
      const long last = std::min(block_end, n + shape.rows_per_insert - 1);
      for (long row = n; row <= last; ++row) out << (row == n ? "" : ",") << Values(row, dialect);
      out << ";\n";
    }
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

struct Baseline {
  const char* what;
  double seconds;
};

void Report(const char* what, double import_s, const std::vector<Baseline>& baselines,
            double target, long punches) {
  std::printf("%s, %ld punches:\n", what, punches);
  if (import_s <= 0) {
    std::printf("  import FAILED\n");
    return;
  }
  std::printf("  import                               %7.2f s  %9.0f punches/s\n", import_s,
              punches / import_s);
  for (const Baseline& b : baselines) {
    if (b.seconds <= 0) {
      std::printf("  %-36s FAILED\n", b.what);
      continue;
    }
    const double ratio = b.seconds / import_s;
    std::printf("  %-36s %7.2f s  %9.0f punches/s  ratio %5.2f x, target >= %.0fx: %s\n", b.what,
                b.seconds, punches / b.seconds, ratio, target, ratio >= target ? "met" : "MISSED");
  }
}

// The two scripts each import is compared with: the statements the import
// runs (its block size and rows per insert), and one INSERT per punch after
// a single range query, where the shell parses every row's statement.
std::vector<std::pair<const char*, ScriptShape>> Shapes(pontalis::db::Dialect dialect,
                                                        long punches) {
  const long rows = static_cast<long>(pontalis::db::RowsPerInsert(dialect));
  return {{"shell, the import's statements", ScriptShape{rows, 10000}},
          {"shell, one INSERT per punch", ScriptShape{1, punches}}};
}

void SqliteBench(const TempDir& dir, const fs::path& work, long punches) {
  const fs::path imported = dir.path() / "import.db";
  CreateSqliteDatabase(imported);
  const double import_s = TimeImport(SqliteConnectionString(imported), work, punches);

  std::vector<Baseline> baselines;
  for (const auto& [name, shape] : Shapes(pontalis::db::Dialect::Sqlite, punches)) {
    const fs::path shell_db = dir.path() / ("shell-" + std::to_string(baselines.size()) + ".db");
    CreateSqliteDatabase(shell_db);
    const fs::path script = dir.path() / "sqlite.sql";
    WriteScript(script, punches, Dialect::kSqlite, shape);
    baselines.push_back({name, TimeCommand("sqlite3 '" + shell_db.string() + "' < '" +
                                           script.string() + "' > /dev/null")});
  }
  Report("SQLite", import_s, baselines, 2, punches);
}

void PostgresBench(const TempDir& dir, const fs::path& work, long punches) {
  PostgresServer& server = SharedPostgres();
  const fs::path schema = SourceDir() / "sql/postgresql/schema.sql";
  server.CreateDatabase("bench_import");
  ApplyScript("Provider=MSDASQL;" + server.OdbcConnectionString("bench_import"), schema);
  const double import_s =
      TimeImport("Provider=MSDASQL;" + server.OdbcConnectionString("bench_import"), work, punches);

  std::vector<Baseline> baselines;
  const std::string psql = (PostgresServer::BinDir() / "psql").string();
  for (const auto& [name, shape] : Shapes(pontalis::db::Dialect::PostgreSql, punches)) {
    const std::string database = "bench_psql_" + std::to_string(baselines.size());
    server.CreateDatabase(database);
    ApplyScript("Provider=MSDASQL;" + server.OdbcConnectionString(database), schema);
    const fs::path script = dir.path() / "postgres.sql";
    WriteScript(script, punches, Dialect::kPostgres, shape);
    baselines.push_back(
        {name, TimeCommand(psql + " -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " +
                           std::to_string(server.port()) + " -U postgres -d " + database + " -f '" +
                           script.string() + "' > /dev/null")});
  }
  Report("PostgreSQL through ODBC", import_s, baselines, 1, punches);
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
