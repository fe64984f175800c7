#include "status/ManualAfdImport.h"

namespace pontalis::status {
namespace {
using Json = nlohmann::ordered_json;
}  // namespace

Json ImportAfdFile(TdmPrincipal& dm, const std::string& path, const std::string& serial) {
  const ManualImportReport report = dm.ImportaArquivoAfd(path, serial);
  Json j;
  j["ok"] = report.Succeeded();
  j["file"] = path;
  j["serial"] = serial;
  j["lines"] = report.lines_read;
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
  if (!report.refused.empty()) j["error"] = report.refused;
  return j;
}

}  // namespace pontalis::status
