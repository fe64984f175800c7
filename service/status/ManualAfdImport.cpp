#include "status/ManualAfdImport.h"

#include <filesystem>
#include <fstream>

#include "status/ActiveClocks.h"
#include "sync/AfdLine.h"
#include "sync/PunchImporter.h"

namespace pontalis::status {
namespace {

using Json = nlohmann::ordered_json;

Json Refused(const std::string& path, const std::string& serial, const std::string& why) {
  return Json{{"ok", false}, {"file", path}, {"serial", serial}, {"error", why}};
}

}  // namespace

Json ImportAfdFile(TdmPrincipal& dm, LogSink& log, const std::string& path,
                   const std::string& serial) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || !std::ifstream(path, std::ios::binary)) {
    return Refused(path, serial, "arquivo não encontrado ou ilegível: " + path);
  }
  try {
    OpenForWork open(dm.Conexao);
    std::optional<ActiveClock> clock;
    for (const ActiveClock& c : ReadActiveClocks(dm)) {
      if (c.numero_serie == serial) clock = c;
    }
    if (!clock)
      return Refused(path, serial, "nenhum relógio ativo com o número de série " + serial);

    dm.SetConfig(clock->id_modelo);
    ImportRequest request;
    request.numero_serie = clock->numero_serie;
    request.id_modelo = clock->id_modelo;
    request.forms = LineForms::kAny;
    request.layout = dm.ConfigCorte;
    request.highest_stored_nsr = dm.MaiorNsr(clock->numero_serie, clock->id_modelo);
    request.nsr_max_jump = dm.Configuracao.nsr_max_jump;
    request.check_header_serial = true;
    PunchImporter importer(dm.Conexao, log, std::move(request));
    const ImportReport report = importer.Import({std::filesystem::path(path)});

    Json j;
    j["ok"] = report.rejected == 0 && !report.serial_mismatch;
    j["file"] = path;
    j["serial"] = serial;
    j["lines"] = report.lines;
    j["punches"] = report.punches;
    j["imported"] = report.imported;
    j["already_stored"] = report.already_stored;
    j["rejected"] = report.rejected;
    j["rejections"] = Json::array();
    for (const RejectedLine& r : report.rejections) {
      j["rejections"].push_back(Json{{"nsr", r.nsr}, {"reason", r.reason}});
    }
    j["header_serial"] = report.header_serial ? Json(*report.header_serial) : Json(nullptr);
    j["max_nsr"] = report.max_nsr;
    if (report.serial_mismatch) {
      j["error"] = "o arquivo informa o número de série " + report.header_serial.value_or("") +
                   ": nenhuma marcação importada";
    }
    return j;
  } catch (const std::exception& e) {
    return Refused(path, serial, std::string("falha na importação: ") + e.what());
  }
}

}  // namespace pontalis::status
