// The import of an AFD file that an operator carried from a clock.
#include "sync/ManualImport.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>

#include "sync/AfdLine.h"
#include "sync/TdmPrincipal.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;

struct RowClock {
  std::string numero_serie;
  int id_modelo = 0;
};

constexpr const char* kPreencher =
    "importe um arquivo AFD que os contenha (o AFD completo do relógio serve)";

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
  if (skipped.empty()) return;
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

}  // namespace

ManualImportReport TdmPrincipal::ImportaArquivoAfd(const std::string& arquivo,
                                                   const std::string& numero_serie) {
  ManualImportReport report;
  AplicaLimites();
  {
    std::ifstream probe(arquivo, std::ios::binary);
    std::error_code ec;
    if (!probe || fs::is_directory(arquivo, ec)) {
      report.refused = "não foi possível ler o arquivo " + arquivo;
      log_.GeraLog("Erro", "Importação de AFD: " + report.refused);
      return report;
    }
  }
  try {
    std::optional<RowClock> clock;
    sqlEquipamentosAtivos.Close();
    sqlEquipamentosAtivos.Open();
    for (sqlEquipamentosAtivos.First(); !sqlEquipamentosAtivos.Eof() && !clock;
         sqlEquipamentosAtivos.Next()) {
      if (sqlEquipamentosAtivos.FieldByName("NUMERO_SERIE").AsString() == numero_serie) {
        clock =
            RowClock{numero_serie,
                     static_cast<int>(sqlEquipamentosAtivos.FieldByName("ID_MODELO").AsInteger())};
      }
    }
    sqlEquipamentosAtivos.Close();
    if (!clock) {
      report.refused = "nenhum relógio em uso tem o número de série " + numero_serie;
      log_.GeraLog("Erro", "Importação de AFD: " + report.refused);
      return report;
    }
    ImportRequest request;
    request.numero_serie = clock->numero_serie;
    request.id_modelo = clock->id_modelo;
    request.forms = LineForms::kAny;
    request.highest_stored_nsr = MaiorNsr(clock->numero_serie, clock->id_modelo);
    request.nsr_max_jump = Configuracao.nsr_max_jump;
    request.find_skipped_nsrs = true;
    log_.GeraLog("Info", "Importação de AFD: " + arquivo + ", série " + numero_serie);
    db::Connection& connection = Conexao;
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
    ReportSkipped(imported.skipped, numero_serie, log_, report);
    if (imported.serial_mismatch) {
      report.refused = "o arquivo é do relógio de número de série " +
                       Printable(imported.header_serial.value_or(""), 64);
      report.imported = 0;
      log_.GeraLog("Erro", "Importação de AFD: " + report.refused + ", não de " + numero_serie +
                               ": nenhuma marcação importada");
    }
  } catch (const std::exception& e) {
    sqlEquipamentosAtivos.Close();
    report.refused = e.what();
    report.imported = 0;
    log_.GeraLog("Erro", "Erro ao gravar Movimentação  " + std::string(e.what()));
  }
  return report;
}

}  // namespace pontalis
