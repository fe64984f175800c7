// Punch collection into SQLite through the real device library and the VX7100
// simulator over loopback.
//   Collect100k: one clock with 100,000 new punches; the export (device
//     library writing the work file) and the import (line check, existence
//     query and insert per line) timed apart, beside the sqlite3 shell running
//     the same existence query and insert per line with the same journal
//     settings (WAL, synchronous=NORMAL).
//   Cycle50Clocks: one SincronizarRegistroPto over 50 clocks with 1,000 new
//     punches each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Databases.h"
#include "Simulator.h"
#include "TestDirs.h"
#include "drivers/ComunicaRep.h"
#include "drivers/RestPadrao.h"
#include "drivers/Vexor7100Functions.h"
#include "sync/TdmPrincipal.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Elapsed time from `from` to now, in seconds as a double; callers take `from` just before the
// call they time, so only that call is counted.
double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Keeps only messages whose type starts with "Erro" (rfind at position 0 is a prefix test) and
// drops the rest, so a benchmark can check afterwards that the collection logged no error.
class QuietLog : public LogSink {
 public:
  // Called from the collection's worker threads too.
  void GeraLog(const std::string& tipo, const std::string& msg) override {
    // The lock guards push_back from concurrent workers; `errors` is read without it, which only
    // works once the collection has returned.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (tipo.rfind("Erro", 0) == 0) errors.push_back(msg);
  }
  std::vector<std::string> errors;

 private:
  std::mutex mutex_;
};

// The database module on a fresh SQLite file with the VX7100 model.
struct Bed {
  // Members are declared log, rest, dm, so `log` exists before `dm` takes it and before the
  // factory below captures `this`.
  explicit Bed(const test::TempDir& dir) : dm(log) {
    const fs::path file = dir.path() / "Pontalis.db";
    test::CreateSqliteDatabase(file);
    dm.Conexao.SetConnectionString(test::SqliteConnectionString(file));
    dm.DiretorioArquivoPonto = (dir.path() / "ArquivoPonto").string();
    // Each call builds a new TComunicaRep that shares the bed's log and REST client and calls the
    // linked VX7100 library directly.
    dm.NovoComunicaRep = [this] {
      ComunicaRepSettings settings;
      settings.vexor7100 = LinkedVexor7100();
      return std::make_unique<TComunicaRep>(log, rest, std::move(settings));
    };
    // Model 1 must exist because every clock that AddClock registers uses ID_MODELO 1.
    dm.Conexao.Execute("INSERT INTO REP_MODELO (ID_MODELO, DESCRICAO) VALUES (1, 'VX7100')");
  }
  // Registers an in-use ('T') clock on loopback at `port`; the equipment row and the network row
  // are tied together by the serial number.
  void AddClock(const std::string& serie, std::uint16_t port) {
    dm.Conexao.Execute(
        "INSERT INTO REP_EQUIPAMENTO (ID_MODELO, NUMERO_SERIE, CHK_EM_USO) VALUES (1, '" + serie +
        "', 'T')");
    dm.Conexao.Execute(
        "INSERT INTO REP_REDE (ENDERECO_IP, PORTA, ID_MODELO, NUMERO_SERIE) VALUES "
        "('127.0.0.1', '" +
        std::to_string(port) + "', 1, '" + serie + "')");
  }
  // Counts punches across all clocks; the benchmarks compare this with clocks × punches per clock.
  std::int64_t Rows() {
    return dm.Conexao.Execute("SELECT COUNT(*) FROM REP_MOVIMENTACAO").rows.at(0).at(0).AsInteger();
  }

  QuietLog log;
  TRestPadrao rest;
  TdmPrincipal dm;
};

void FillPunches(vxsim::Simulator& sim, std::size_t count) {
  // Generated punches carry valid PIS numbers of generated employees.
  sim.GenerateUsers(50);
  sim.GeneratePunches(count);
}

// The sqlite3 shell running, per line of `afd`, the existence query and the
// insert the import runs, with the service's journal settings. Seconds.
double ShellBaseline(const test::TempDir& dir, const fs::path& afd, const std::string& serie) {
  // The baseline runs on its own database file in the same temp dir, so it never touches
  // Pontalis.db.
  const fs::path db = dir.path() / "baseline.db";
  const fs::path script = dir.path() / "baseline.sql";
  {
    std::ofstream out(script);
    out << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n";
    for (const std::string& statement :
         test::ScriptStatements(test::SourceDir() / "sql/sqlite/schema.sql")) {
      out << statement << ";\n";
    }
    std::ifstream in(afd);
    std::string line;
    while (std::getline(in, line)) {
      // The last field read ends at offset 37 (26 + 11), so shorter lines are skipped rather than
      // cut.
      if (line.size() < 37) continue;
      // Fixed-width fields: a DDMMYYYY date becomes YYYY-MM-DD for DATA_MARCACAO and DD/MM/YYYY
      // for MOVIMENTO, and an HHMM time such as 0815 becomes 08:15:00 on the fixed 1899-12-30 day.
      const std::string nsr = line.substr(0, 9), date = line.substr(12, 8),
                        time = line.substr(21, 4), pis = line.substr(26, 11);
      const std::string data =
          date.substr(4, 4) + "-" + date.substr(2, 2) + "-" + date.substr(0, 2);
      // Each line gets the existence SELECT and then the INSERT, which is the pair the import
      // runs; the SELECT results are thrown away.
      out << "SELECT 1 AS COD FROM REP_MOVIMENTACAO WHERE NSR='" << nsr << "' AND NUMERO_SERIE='"
          << serie << "' LIMIT 1;\n"
          << "INSERT INTO REP_MOVIMENTACAO(NSR,DATA_MARCACAO,HORA_GRAVACAO,PIS,NUMERO_SERIE,"
             "ID_MODELO,MOVIMENTO) VALUES ('"
          << nsr << "','" << data << "','1899-12-30 " << time.substr(0, 2) << ":"
          << time.substr(2, 2) << ":00','" << pis << "','" << serie << "',1,'" << date.substr(0, 2)
          << "/" << date.substr(2, 2) << "/" << date.substr(4, 4) << "');\n";
    }
  }
  // Needs a POSIX shell and sqlite3 on PATH; the rows the SELECTs print go to /dev/null.
  const std::string command =
      "sqlite3 '" + db.string() + "' < '" + script.string() + "' > /dev/null";
  // The clock starts after the script is written, so only the sqlite3 run, including its startup,
  // is timed.
  const auto start = Clock::now();
  // A failed shell run gives -1, which Collect100k reports as 0 records per second.
  if (std::system(command.c_str()) != 0) return -1;
  return Seconds(start);
}

void Collect100k(benchmark::State& state) {
  constexpr std::size_t kPunches = 100000;
  const std::string serie = "00071000000000001";
  // Every iteration starts over in a fresh temp dir; only the export and the import go into the
  // iteration time.
  for (auto _ : state) {
    test::TempDir dir("pontalis-bench");
    Bed bed(dir);
    vxsim::Simulator sim;
    FillPunches(sim, kPunches);
    const std::uint16_t port = sim.Start();
    bed.AddClock(serie, port);
    const std::string work = bed.dm.DiretorioArquivoPonto;
    fs::create_directories(work);

    auto start = Clock::now();
    // A separate TComunicaRep, not the database module's factory, so the export can be timed apart
    // from the import.
    TComunicaRep comunica(bed.log, bed.rest, ComunicaRepSettings{LinkedVexor7100(), {}, {}, {}});
    // Exports from NSR 0 with key "0" into the work directory; 1 is the only result taken as
    // success.
    const int rc =
        comunica.ExportaAFDRegistro3("127.0.0.1", "0", std::to_string(port), 0, work, "VX7100", 1);
    const double export_s = Seconds(start);
    if (rc != 1) {
      state.SkipWithError("export failed");
      return;
    }
    start = Clock::now();
    bed.dm.GravaRepMovimento(work, serie, 1);
    const double import_s = Seconds(start);
    // Needs exactly kPunches rows and an empty error log; otherwise the iteration is skipped with
    // an error and reports no rates.
    if (bed.Rows() != static_cast<std::int64_t>(kPunches) || !bed.log.errors.empty()) {
      state.SkipWithError("import incomplete");
      return;
    }
    fs::path afd;
    // Keeps the last entry the iterator gives; this assumes the export left one file in the
    // directory.
    for (const auto& entry : fs::directory_iterator(work)) afd = entry.path();
    const double shell_s = ShellBaseline(dir, afd, serie);

    // Manual time leaves out setup and the shell baseline.
    state.SetIterationTime(export_s + import_s);
    state.counters["export_rec_per_s"] = kPunches / export_s;
    state.counters["import_rec_per_s"] = kPunches / import_s;
    state.counters["sqlite3_shell_rec_per_s"] = shell_s > 0 ? kPunches / shell_s : 0;
  }
}

void Cycle50Clocks(benchmark::State& state) {
  constexpr std::size_t kClocks = 50;
  constexpr std::size_t kPunches = 1000;
  for (auto _ : state) {
    test::TempDir dir("pontalis-bench");
    Bed bed(dir);
    std::vector<std::unique_ptr<vxsim::Simulator>> clocks;
    for (std::size_t i = 0; i < kClocks; ++i) {
      vxsim::Config config;
      // Serials 00071000000010000 through 00071000000010049: all 17 characters long and all
      // distinct.
      config.serial_number = "000710000000" + std::to_string(10000 + i);
      auto sim = std::make_unique<vxsim::Simulator>(config);
      FillPunches(*sim, kPunches);
      bed.AddClock(config.serial_number, sim->Start());
      clocks.push_back(std::move(sim));
    }
    const auto start = Clock::now();
    // The result is not checked; completeness is judged by the row count and the error log.
    bed.dm.SincronizarRegistroPto();
    const double cycle_s = Seconds(start);
    if (bed.Rows() != static_cast<std::int64_t>(kClocks * kPunches) || !bed.log.errors.empty()) {
      state.SkipWithError("cycle incomplete");
      return;
    }
    state.SetIterationTime(cycle_s);
    state.counters["rec_per_s"] = kClocks * kPunches / cycle_s;
    // Wall time divided by 50, so when workers overlap clocks this is an average share and not the
    // time each clock takes.
    state.counters["ms_per_clock"] = cycle_s * 1000 / kClocks;
  }
}

// One iteration each, because every iteration builds its own database and simulators;
// UseManualTime makes SetIterationTime the reported time.
BENCHMARK(Collect100k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Cycle50Clocks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pontalis

BENCHMARK_MAIN();
