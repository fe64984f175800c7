#include "status/OperatorCommands.h"

#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "base/DataDirectory.h"
#include "drivers/ClockTrust.h"
#include "host/InstanceLock.h"
#include "status/AuditTexts.h"
#include "status/AuditTrail.h"
#include "status/ClockPinning.h"
#include "status/StatusClient.h"
#include "status/StatusFile.h"
#include "status/StatusJson.h"
#include "status/StatusTable.h"

namespace pontalis::status {
namespace {

using Json = nlohmann::ordered_json;

// A handed-over import or time setting may wait for a running cycle.
constexpr int kHandOverTimeoutMs = 11 * 60 * 1000;

constexpr const char* kViaCommand = "comando";

bool ServiceRunning(const OperatorContext& c) {
  return RunningInstance(c.directory + InstanceLock::kFileName).has_value();
}

Json ParseOr(const std::string& body) {
  Json j = Json::parse(body, nullptr, false);
  return j.is_discarded() ? Json{{"error", body}} : j;
}

// Prints a report: one "name: value" line per member, clocks one per line.
void PrintReport(std::ostream& out, const Json& report) {
  for (const auto& [key, value] : report.items()) {
    if (value.is_array()) {
      out << key << ":\n";
      for (const Json& item : value) {
        out << "  "
            << (item.is_string() ? item.get<std::string>()
                                 : item.dump(-1, ' ', false, Json::error_handler_t::replace))
            << "\n";
      }
    } else {
      out << key << ": "
          << (value.is_string() ? value.get<std::string>()
                                : value.dump(-1, ' ', false, Json::error_handler_t::replace))
          << "\n";
    }
  }
}

int ReportExit(const Json& report) {
  const auto ok = report.find("ok");
  return ok != report.end() && ok->is_boolean() && ok->get<bool>() ? kCommandOk : kCommandFailed;
}

// Hands a request to the running service, or runs `local` under the
// instance lock when none runs.
// An action run here (no service runs) goes into the audit trail here; a
// handed-over one is recorded by the service.
int HandOverOrRun(const OperatorContext& c, const std::string& path, const Json& body,
                  const std::function<Json()>& local,
                  const std::function<std::vector<std::string>(const Json&)>& audit) {
  std::ostream& out = *c.out;
  std::ostream& err = *c.err;
  if (ServiceRunning(c)) {
    std::string error;
    const auto answer = StatusClient(c.settings).Post(path, body.dump(), kHandOverTimeoutMs, error);
    if (!answer) {
      err << "Pontalis: o serviço está em execução, mas não respondeu: " << error << std::endl;
      return kCommandFailed;
    }
    out << "serviço em execução\n";
    const Json report = ParseOr(answer->body);
    PrintReport(out, report);
    return answer->status == 200 ? ReportExit(report) : kCommandFailed;
  }
  InstanceLock lock(c.directory + InstanceLock::kFileName);
  if (!lock.Held()) {
    err << "Pontalis: outro Pontalis está em execução" << std::endl;
    return kCommandNoService;
  }
  const Json report = local();
  if (c.log)
    for (const std::string& text : audit(report))
      RecordOperatorAction(c.settings.data_directory, *c.log, kViaCommand, text);
  PrintReport(out, report);
  return ReportExit(report);
}

}  // namespace

int RunStatusCommand(const OperatorContext& c) {
  std::ostream& out = *c.out;
  if (ServiceRunning(c)) {
    std::string error;
    const auto answer = StatusClient(c.settings).Get("/api/status", error);
    if (answer && answer->status == 200) {
      const Json j = Json::parse(answer->body, nullptr, false);
      if (j.is_object()) {
        const StatusSnapshot s = StatusFromJson(j);
        out << "serviço em execução\n" << ClocksTable(s);
        return s.AllClocksOk() ? kCommandOk : kCommandFailed;
      }
    }
    out << "serviço em execução\n";
    *c.err << "Pontalis: painel de situação sem resposta ("
           << (answer ? "HTTP " + std::to_string(answer->status) : error)
           << "); mostrando a situação gravada" << std::endl;
  }
  std::string problem;
  const auto saved = ReadStatusFile(c.directory + kStatusFileName, &problem);
  if (!saved) {
    if (!ServiceRunning(c)) out << "serviço parado; nenhuma situação gravada\n";
    if (!problem.empty()) *c.err << "Pontalis: " << problem << std::endl;
    return kCommandFailed;
  }
  if (!ServiceRunning(c)) {
    out << "serviço parado; situação gravada em "
        << (saved->saved_at ? LocalDateTime(*saved->saved_at) : std::string("?")) << "\n";
  }
  out << ClocksTable(*saved);
  return saved->AllClocksOk() ? kCommandOk : kCommandFailed;
}

int RunCollectNowCommand(const OperatorContext& c) {
  if (!ServiceRunning(c)) {
    *c.err << "Pontalis: o serviço não está em execução" << std::endl;
    return kCommandNoService;
  }
  std::string error;
  const auto answer = StatusClient(c.settings).Post("/api/collect", "{}", 10000, error);
  if (!answer) {
    *c.err << "Pontalis: o serviço não respondeu: " << error << std::endl;
    return kCommandFailed;
  }
  const Json j = ParseOr(answer->body);
  if (answer->status == 202) {
    *c.out << "coleta iniciada" << std::endl;
    return kCommandOk;
  }
  if (answer->status == 409) {
    const auto since = ParseIsoUtc(j.value("cycle_started", std::string()));
    *c.out << "coleta em andamento desde " << (since ? LocalDateTime(*since) : "?") << std::endl;
    return kCommandOk;
  }
  *c.err << "Pontalis: o serviço recusou (HTTP " << answer->status << "): " << j.dump()
         << std::endl;
  return kCommandFailed;
}

int RunImportAfdCommand(const OperatorContext& c, const std::string& file,
                        const std::string& serial) {
  std::error_code ignored;
  const std::string path = std::filesystem::absolute(file, ignored).string();
  return HandOverOrRun(
      c, "/api/import-afd", Json{{"path", path}, {"serial", serial}},
      [&] {
        if (!c.import_afd) return Json{{"ok", false}, {"error", "importação indisponível"}};
        return c.import_afd(path, serial);
      },
      [](const Json& report) { return std::vector<std::string>{ImportAuditText(report)}; });
}

int RunSyncTimeCommand(const OperatorContext& c, const std::optional<std::string>& serial,
                       bool dry_run) {
  Json body = Json::object();
  if (serial) body["serial"] = *serial;
  if (dry_run) body["dry_run"] = true;
  return HandOverOrRun(
      c, "/api/sync-time", body,
      [&] {
        if (!c.sync_time) return Json{{"ok", false}, {"error", "acerto de hora indisponível"}};
        return c.sync_time(serial, dry_run);
      },
      TimeSetAuditTexts);
}

int RunTrustClockCommand(const OperatorContext& c, const std::string& serial, bool yes,
                         std::istream& in) {
  std::ostream& out = *c.out;
  const std::string pins = DataDirectory(c.settings.data_directory) + kPinsFileName;
  const int timeout_ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(c.settings.https_connect_timeout)
          .count());
  const auto http = MakeHttpClient();
  const Json seen = ClockKeyReport(pins, serial, *http, timeout_ms, std::nullopt);
  if (!seen.value("ok", false)) {
    *c.err << "Pontalis: " << seen.value("error", std::string("falhou")) << std::endl;
    return kCommandFailed;
  }
  out << "Relógio " << serial << " (" << seen.value("address", "") << ")\n"
      << "  chave registrada em " << seen.value("pinned_since", "") << ": "
      << seen.value("pinned", "") << "\n"
      << "  chave apresentada agora:  " << seen.value("presented", "") << "\n";
  if (!seen.value("changed", false)) {
    out << "A chave não mudou; nada a fazer." << std::endl;
    return kCommandOk;
  }
  if (!yes) {
    out << "Confiar na nova chave a partir de agora? [s/N] " << std::flush;
    std::string answer;
    std::getline(in, answer);
    if (answer != "s" && answer != "S" && answer != "sim" && answer != "SIM") {
      out << "Nada alterado." << std::endl;
      return kCommandFailed;
    }
  }
  const Json accepted =
      ClockKeyReport(pins, serial, *http, timeout_ms, seen.value("presented", std::string()));
  if (!accepted.value("accepted", false)) {
    *c.err << "Pontalis: " << accepted.value("error", std::string("falhou")) << std::endl;
    return kCommandFailed;
  }
  if (c.log)
    RecordOperatorAction(c.settings.data_directory, *c.log, kViaCommand, PinAcceptedText(accepted));
  out << "Nova chave aceita; o relógio volta a ser coletado no próximo ciclo." << std::endl;
  return kCommandOk;
}

}  // namespace pontalis::status
