// The import of an AFD file that an operator carried from a clock.
#include "sync/ManualImport.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>

#include "sync/AfdLine.h"
#include "sync/LineReader.h"
#include "sync/PunchLine.h"
#include "sync/TdmPrincipal.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;

// The serial number as the active clock's row stores it, which may differ from what was typed or
// read from the header; both the import request and the log lines use it.
struct RowClock {
  std::string numero_serie;
  int id_modelo = 0;
};

// Both the warning and the refusal end with this hint on how to fill the missing NSRs.
constexpr const char* kPreencher =
    "importe um arquivo AFD que os contenha (o AFD completo do relógio serve)";

// Example: runs {5,5} and {8,10} give "5, 8 a 10".
std::string Runs(const std::vector<NsrGap>& runs) {
  std::string text;
  for (const NsrGap& run : runs) {
    if (!text.empty()) text += ", ";
    text += std::to_string(run.first);
    if (run.last != run.first) text += " a " + std::to_string(run.last);
  }
  return text;
}

// The file's punches are kept: the clock may be broken, and the file the
// only copy. But the NSRs it skips will never be asked of the clock, as the
// collection starts after the highest stored one: said loudly, with how to
// fill them.
void ReportSkipped(const std::vector<NsrGap>& skipped, const std::string& numero_serie,
                   LogSink& log, ManualImportReport& report) {
  // With no skipped runs, the report's skipped fields and warning stay empty.
  if (skipped.empty()) return;
  // skipped_runs counts every run, but only the first kMaxRejectionsKept are kept, logged one per
  // line and named in the warning. The rest get a single summary line and " e outros".
  report.skipped_runs = static_cast<long long>(skipped.size());
  const std::size_t kept = std::min(skipped.size(), kMaxRejectionsKept);
  report.skipped.assign(skipped.begin(), skipped.begin() + static_cast<std::ptrdiff_t>(kept));
  for (const NsrGap& run : report.skipped) {
    log.GeraLog("Erro", "Importação de AFD: série " + numero_serie + ": NSR " + Runs({run}) +
                            " fora do arquivo, não serão mais pedidos ao relógio; " + kPreencher);
  }
  if (skipped.size() > kept) {
    log.GeraLog("Erro", "Importação de AFD: série " + numero_serie + ", mais " +
                            std::to_string(skipped.size() - kept) +
                            " intervalos de NSR fora do arquivo não são listados");
  }
  report.warning = "faltam no arquivo os NSR " + Runs(report.skipped) +
                   (skipped.size() > kept ? " e outros" : "") +
                   ", que a coleta não pedirá mais ao relógio; " + kPreencher;
}

// The import would leave NSRs behind for good and the operator did not
// accept that: nothing was stored, and the runs are named.
void RefuseSkipped(const std::vector<NsrGap>& skipped, const std::string& numero_serie,
                   LogSink& log, ManualImportReport& report) {
  report.skipped_runs = static_cast<long long>(skipped.size());
  const std::size_t kept = std::min(skipped.size(), kMaxRejectionsKept);
  report.skipped.assign(skipped.begin(), skipped.begin() + static_cast<std::ptrdiff_t>(kept));
  report.refused = "faltam no arquivo os NSR " + Runs(report.skipped) +
                   (skipped.size() > kept ? " e outros" : "") +
                   ", que a coleta não pediria mais ao relógio: nada foi gravado; " + kPreencher +
                   ", ou repita com --accept-gaps para gravar assim mesmo";
  // The importer refused, so nothing counts as imported, and a non-empty refused makes Succeeded
  // false.
  report.imported = 0;
  log.GeraLog("Erro", "Importação de AFD: série " + numero_serie + ": " + report.refused);
}

// The serial number in the file's AFD header, looked for in its first lines.
std::optional<std::string> HeaderSerial(const std::string& arquivo) {
  LineReader reader(arquivo);
  std::string line;
  // Only the first 16 lines are read. A header whose serial has no digit from 1 to 9 is passed
  // over, and the search goes on.
  for (int n = 0; n < 16 && reader.Next(line); ++n) {
    const AfdLine read = ReadAfdLine(line, LineForms::kAny, TConfigCorte{});
    if (read.kind == AfdLine::Kind::kHeader &&
        read.header_serial.find_first_of("123456789") != std::string::npos) {
      return read.header_serial;
    }
  }
  return std::nullopt;
}

}  // namespace

ManualImportReport TdmPrincipal::ImportaArquivoAfd(const std::string& arquivo,
                                                   const std::string& numero_serie,
                                                   bool accept_gaps) {
  ManualImportReport report;
  AplicaLimites();
  {
    // Only a regular file of bounded size: a pipe or a device would hold the
    // import without end.
    std::error_code ec;
    const auto status = fs::status(arquivo, ec);
    // When the path does not exist or its status cannot be read, only the generic message is
    // given. An existing entry that is not a regular file gets the added reason.
    if (ec || !fs::is_regular_file(status)) {
      report.refused = "não foi possível ler o arquivo " + arquivo +
                       (ec || !fs::exists(status) ? std::string() : ": não é um arquivo comum");
    } else if (Configuracao.import_max_bytes > 0 &&
               fs::file_size(arquivo, ec) >
                   static_cast<std::uintmax_t>(Configuracao.import_max_bytes)) {
      report.refused = "o arquivo " + arquivo + " passa de IMPORT_MAX_BYTES (" +
                       std::to_string(Configuracao.import_max_bytes) + " bytes)";
    } else if (!std::ifstream(arquivo, std::ios::binary)) {
      report.refused = "não foi possível ler o arquivo " + arquivo;
    }
    // Any of the three refusals is logged and returned before the database is touched.
    if (!report.refused.empty()) {
      log_.GeraLog("Erro", "Importação de AFD: " + report.refused);
      return report;
    }
  }
  try {
    std::string serial = numero_serie;
    const bool from_header = serial.empty();
    if (from_header) {
      const auto header = HeaderSerial(arquivo);
      if (!header) {
        report.refused = "o arquivo não traz o número de série no cabeçalho: informe --serial";
        log_.GeraLog("Erro", "Importação de AFD: " + report.refused);
        return report;
      }
      serial = *header;
    }
    std::optional<RowClock> clock;
    // Closing before opening makes the dataset run its query again, so the list of active clocks
    // is read fresh for this import.
    sqlEquipamentosAtivos.Close();
    sqlEquipamentosAtivos.Open();
    for (sqlEquipamentosAtivos.First(); !sqlEquipamentosAtivos.Eof() && !clock;
         sqlEquipamentosAtivos.Next()) {
      const std::string row = sqlEquipamentosAtivos.FieldByName("NUMERO_SERIE").AsString();
      // A serial taken from the header is compared with SameSerialNumber; one given with --serial
      // must equal the row exactly. The loop stops at the first match.
      if (from_header ? SameSerialNumber(row, serial) : row == serial) {
        clock = RowClock{
            row, static_cast<int>(sqlEquipamentosAtivos.FieldByName("ID_MODELO").AsInteger())};
      }
    }
    // The dataset is closed before the import starts; the catch below closes it too, for a failure
    // inside this loop.
    sqlEquipamentosAtivos.Close();
    if (!clock) {
      report.refused = "nenhum relógio em uso tem o número de série " + Printable(serial, 64);
      log_.GeraLog("Erro", "Importação de AFD: " + report.refused);
      return report;
    }
    const std::string numero_serie_row = clock->numero_serie;
    ImportRequest request;
    request.numero_serie = clock->numero_serie;
    request.id_modelo = clock->id_modelo;
    request.forms = LineForms::kAny;
    request.highest_stored_nsr = MaiorNsr(clock->numero_serie, clock->id_modelo);
    request.nsr_max_jump = Configuracao.nsr_max_jump;
    request.find_skipped_nsrs = true;
    // Unless accept_gaps is set, an import that would leave NSRs behind stores nothing.
    request.refuse_skipped_nsrs = !accept_gaps;
    log_.GeraLog("Info", "Importação de AFD: " + arquivo + ", série " + numero_serie_row);
    db::Connection& connection = Conexao;
    // When the connection is already open, it is left open. Otherwise it is opened for the whole
    // import and closed when CloseAfter's destructor runs, on a normal exit or an exception.
    const bool opened_here = !connection.Connected();
    if (opened_here) connection.Open();
    struct CloseAfter {
      db::Connection& connection;
      bool close;
      ~CloseAfter() {
        if (close) connection.Close();
      }
    } close_after{connection, opened_here};
    PunchImporter importer(connection, log_, std::move(request));
    const ImportReport imported = importer.Import({fs::path(arquivo)});
    report.lines_read = imported.lines;
    report.punches = imported.punches;
    report.imported = imported.imported;
    report.already_stored = imported.already_stored;
    report.rejected = imported.rejected;
    report.rejections = imported.rejections;
    report.header_serial = imported.header_serial;
    report.max_nsr = imported.max_nsr;
    // A refusal names the runs and stores nothing; otherwise the punches are kept and the runs
    // only become a warning.
    if (imported.refused_for_skipped) {
      RefuseSkipped(imported.skipped, numero_serie_row, log_, report);
    } else {
      ReportSkipped(imported.skipped, numero_serie_row, log_, report);
    }
    // A header naming another clock overrides what came before: refused is set and imported
    // becomes 0, even when skipped runs were already reported.
    if (imported.serial_mismatch) {
      report.refused = "o arquivo é do relógio de número de série " +
                       Printable(imported.header_serial.value_or(""), 64);
      report.imported = 0;
      log_.GeraLog("Erro", "Importação de AFD: " + report.refused + ", não de " + numero_serie_row +
                               ": nenhuma marcação importada");
    }
  } catch (const std::exception& e) {
    // By this point the connection has already been closed by close_after if it was opened here.
    // The message goes into refused and the import counts nothing.
    sqlEquipamentosAtivos.Close();
    report.refused = e.what();
    report.imported = 0;
    log_.GeraLog("Erro", "Erro ao gravar Movimentação  " + std::string(e.what()));
  }
  return report;
}

}  // namespace pontalis
