/*
 * Runs one manual AFD import through TdmPrincipal and turns its ManualImportReport into the
 * ordered JSON report the operator sees. The file's size and SHA-256 are taken before the import
 * runs. Members appear in a fixed order, and "warning" and "error" are added only when the report
 * carries text for them.
 */
#include "status/ManualAfdImport.h"

#include "base/Sha256.h"

namespace pontalis::status {
namespace {
using Json = nlohmann::ordered_json;
}  // namespace

Json ImportAfdFile(TdmPrincipal& dm, const std::string& path, const std::string& serial,
                   const std::string& name, bool accept_gaps) {
  // What the operator handed in, for the audit trail: read before the import.
  const std::optional<FileDigest> digest = DigestFile(path);
  const ManualImportReport report = dm.ImportaArquivoAfd(path, serial, accept_gaps);
  // Example for "ok" below: with accept_gaps set, nothing refused and zero rejected lines, "ok" is
  // true even when Succeeded() is false because NSR runs were skipped.
  Json j;
  // Gaps the operator accepted are no failure; they are still reported.
  j["ok"] = report.Succeeded() || (accept_gaps && report.refused.empty() && report.rejected == 0);
  j["file"] = name.empty() ? path : name;
  // Size and hash are null when DigestFile returned none.
  j["size"] = digest ? Json(digest->size) : Json(nullptr);
  j["sha256"] = digest ? Json(digest->sha256) : Json(nullptr);
  // A serial given by the caller wins; otherwise the header's, otherwise an empty string.
  j["serial"] = serial.empty() ? report.header_serial.value_or("") : serial;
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
  j["skipped"] = Json::array();
  for (const NsrGap& g : report.skipped) {
    j["skipped"].push_back(Json{{"first", g.first}, {"last", g.last}});
  }
  j["skipped_runs"] = report.skipped_runs;
  if (!report.warning.empty()) j["warning"] = report.warning;
  if (!report.refused.empty()) j["error"] = report.refused;
  return j;
}

}  // namespace pontalis::status
