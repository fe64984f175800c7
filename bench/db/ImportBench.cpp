// Cost of importing punches into SQLite the way the collection step does:
// per line one existence query and, for a new NSR, one insert, each in its
// own implicit transaction, while the list of clocks holds the connection.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Databases.h"
#include "TestDirs.h"
#include "sync/TdmPrincipal.h"

namespace pontalis::test {
namespace {

std::string Nsr(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%09d", n);
  return buf;
}

// Returns whether the punch was new.
bool ImportOne(TdmPrincipal& dm, int nsr) {
  dm.qrChecaNsrExiste.Close();
  dm.qrChecaNsrExiste.SetParam("PNSR", Nsr(nsr));
  dm.qrChecaNsrExiste.SetParam("sNUMERO_SERIE", "00004003650001234");
  dm.qrChecaNsrExiste.Open();
  if (!dm.qrChecaNsrExiste.Eof()) return false;
  auto& insert = dm.SqlInsertRepMovimentacao;
  insert.SetParam("PNSR", Nsr(nsr));
  insert.SetParam("PDATA_MARCACAO", "13/05/2024");
  insert.SetParam("PHORA_GRAVCAO", db::TimeOnBaseDay(8, 15));
  insert.SetParam("PPIS", "12345678901");
  insert.SetParam("PNUMERO_SERIE", "00004003650001234");
  insert.SetParam("PID_MODELO", 1);
  insert.SetParam("PMOVIMENTO", "13/05/2024");
  insert.ExecSQL();
  return true;
}

struct Fixture {
  Fixture() {
    CreateSqliteDatabase(dir.path() / "Pontalis.db");
    dm.Conexao.SetConnectionString(SqliteConnectionString(dir.path() / "Pontalis.db"));
    dm.sqlEquipamentosAtivos.Open();
  }
  TempDir dir{"pontalis-bench"};
  RecordingLog log;
  TdmPrincipal dm{log, "/nonexistent"};
};

void BM_ImportNewPunches(benchmark::State& state) {
  Fixture f;
  int nsr = 0;
  for (auto _ : state) {
    if (!ImportOne(f.dm, ++nsr)) state.SkipWithError("punch already stored");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImportNewPunches)->Unit(benchmark::kMicrosecond);

void BM_SkipStoredPunches(benchmark::State& state) {
  Fixture f;
  constexpr int kStored = 5000;
  for (int n = 1; n <= kStored; ++n) ImportOne(f.dm, n);
  int nsr = 0;
  for (auto _ : state) {
    if (ImportOne(f.dm, nsr % kStored + 1)) state.SkipWithError("stored punch imported again");
    ++nsr;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SkipStoredPunches)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pontalis::test
