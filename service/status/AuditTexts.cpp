/*
 * Turns the JSON reports of operator actions (an AFD import, a clock time setting, an accepted
 * clock key) into the Portuguese sentences the audit trail records. Every field goes through Text,
 * so a missing field shows as "?" instead of breaking the sentence.
 */
#include "status/AuditTexts.h"

namespace pontalis::status {
namespace {

using Json = nlohmann::ordered_json;

// A missing or null field reads "?" and a string is used as it stands. Any other value becomes its
// compact JSON text, so a size of 1024 reads "1024"; invalid UTF-8 is replaced instead of failing
// the dump.
std::string Text(const Json& report, const char* name) {
  const auto it = report.find(name);
  if (it == report.end() || it->is_null()) return "?";
  return it->is_string() ? it->get<std::string>()
                         : it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string ImportAuditText(const Json& report) {
  std::string text = "importação de AFD do arquivo " + Text(report, "file") + " (" +
                     Text(report, "size") + " bytes, SHA-256 " + Text(report, "sha256") +
                     ") para o relógio " + Text(report, "serial") + ": " +
                     Text(report, "imported") + " gravadas, " + Text(report, "already_stored") +
                     " já gravadas, " + Text(report, "rejected") + " recusadas";
  // The refusal is added whenever the key exists; a null "error" still adds "; recusada: ?".
  if (report.contains("error")) text += "; recusada: " + Text(report, "error");
  return text;
}

std::vector<std::string> TimeSetAuditTexts(const Json& report) {
  std::vector<std::string> texts;
  const auto clocks = report.find("clocks");
  // A report without a "clocks" array yields no text at all.
  if (clocks == report.end() || !clocks->is_array()) return texts;
  for (const Json& clock : *clocks) {
    // Only clocks reported as "set" produce a text, so clocks that were skipped or failed, and
    // entries that are not objects, leave no audit line.
    if (!clock.is_object() || clock.value("result", "") != "set") continue;
    texts.push_back("acerto de hora do relógio " + Text(clock, "serial") + " (" +
                    Text(clock, "address") + "): hora do relógio antes " +
                    Text(clock, "time_before") + " (diferença " + Text(clock, "drift_before_s") +
                    " s), depois " + Text(clock, "time_after") + " (diferença " +
                    Text(clock, "drift_after_s") + " s)");
  }
  return texts;
}

std::string PinAcceptedText(const Json& report) {
  return "nova chave aceita para o relógio " + Text(report, "serial") + " (" +
         Text(report, "address") + "): antes " + Text(report, "pinned") + ", agora " +
         Text(report, "presented");
}

}  // namespace pontalis::status
