// Memory of one import against the number of records in its file: one file of
// device-library lines per size, each imported into a fresh SQLite file by
// GravaRepMovimento in a child process of its own, whose peak resident size
// the parent reads back.
// Target: the peak at the largest size at most 1.5x the peak at the smallest
// (the import keeps one block of punches, not the file's NSRs).
// Measured on the development machine: 9.9 MB at 100,000 records and 10.3 MB
// at 1,600,000 (1.04); while the import kept every NSR of its file it was
// 16.9 MB and 133.8 MB (7.9).
//
//   pontalis_import_memory_bench [SMALL] [LARGE]   (defaults 100000 1600000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Databases.h"
#include "TestDirs.h"
#include "base/LogSink.h"
#include "sync/TdmPrincipal.h"

namespace pontalis::test {
namespace {

namespace fs = std::filesystem;

class SilentLog : public LogSink {
 public:
  void GeraLog(const std::string& tipo, const std::string&) override {
    if (tipo.rfind("Erro", 0) == 0) ++errors;
  }
  int errors = 0;
};

void WriteFile(const fs::path& file, long punches) {
  std::ofstream out(file, std::ios::binary);
  char line[64];
  for (long nsr = 1; nsr <= punches; ++nsr) {
    std::snprintf(line, sizeof line, "%09ld|3|20062024|%02ld%02ld|12034567899 \r\n", nsr,
                  (nsr / 60) % 24, nsr % 60);
    out << line;
  }
}

// Peak resident kilobytes of a child that imports `punches` records; -1
// when the import failed.
long PeakKb(const TempDir& dir, long punches) {
  const fs::path work = dir.path() / ("work" + std::to_string(punches));
  fs::create_directories(work);
  WriteFile(work / "punches.txt", punches);
  const std::string database = dir.File("import" + std::to_string(punches) + ".db");
  CreateSqliteDatabase(database);
  const pid_t child = fork();
  if (child == 0) {
    SilentLog log;
    TdmPrincipal dm(log, "/nonexistent");
    dm.Conexao.SetConnectionString(SqliteConnectionString(database));
    dm.Conexao.Execute("INSERT INTO REP_MODELO (ID_MODELO, DESCRICAO) VALUES (1, 'VX7100')");
    const bool ok = dm.GravaRepMovimento(work.string(), "S", 1);
    const long long stored =
        dm.Conexao.Execute("SELECT COUNT(*) FROM REP_MOVIMENTACAO").rows.at(0).at(0).AsInteger();
    _exit(ok && log.errors == 0 && stored == punches ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

}  // namespace
}  // namespace pontalis::test

int main(int argc, char** argv) {
  using namespace pontalis::test;
  const long small = argc > 1 ? std::atol(argv[1]) : 100000;
  const long large = argc > 2 ? std::atol(argv[2]) : 1600000;
  const TempDir dir("pontalis-import-memory");
  const long small_kb = PeakKb(dir, small);
  const long large_kb = PeakKb(dir, large);
  if (small_kb <= 0 || large_kb <= 0) {
    std::fprintf(stderr, "import failed\n");
    return 2;
  }
  const double ratio = static_cast<double>(large_kb) / static_cast<double>(small_kb);
  std::printf("peak RSS: %ld records %ld KB, %ld records %ld KB, ratio %.2f (target <= 1.5)\n",
              small, small_kb, large, large_kb, ratio);
  return ratio <= 1.5 ? 0 : 1;
}
