/*
 * Carries out the operator's command-line actions against one install. Each command first checks
 * with MayAct that the caller may read the install's credential, then uses the instance lock to
 * find whether a copy runs. If one does, the request goes to that copy's status endpoint through a
 * StatusClient built from the credential; otherwise the command works with the caller's own
 * rights. HandOverOrRun is the shared path for AFD import and time setting, status falls back to
 * the saved status file, and trust-clock always works on the pins file.
 */
#include "status/OperatorCommands.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "base/ExecutablePath.h"
#include "host/InstanceLock.h"
#include "status/OperatorToken.h"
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
#include "status/StuckRows.h"

namespace pontalis::status {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A handed-over import or time setting may wait for a running cycle.
constexpr int kHandOverTimeoutMs = 11 * 60 * 1000;

// The pid of whatever holds the lock file in the executable's folder; its presence is how every
// command here decides that a copy is running.
std::optional<long> RunningCopy(const OperatorContext& c) {
  return RunningInstance(c.directory + InstanceLock::kFileName);
}

// The install's credential; none, with the reason printed, when the caller
// cannot read it.
std::optional<OperatorCredential> Credential(const OperatorContext& c) {
  const std::string path = c.data_directory + kTokenFileName;
  const CredentialRead read = ReadCredential(path);
  if (read.problem != CredentialProblem::kNone) {
    *c.err << "Pontalis: " << CredentialProblemText(read, path) << std::endl;
    return std::nullopt;
  }
  return read.credential;
}

// Whether the caller may go on: one who cannot read the install's
// credential is no operator of it, whether or not a service runs (its lock
// may be closed to them too). A credential not made yet (no service ever
// ran) leaves a run on its own to the caller's rights.
bool MayAct(const OperatorContext& c) {
  const std::string path = c.data_directory + kTokenFileName;
  const CredentialRead read = ReadCredential(path);
  // Unlike Credential, a missing file is let through here, so a command can still run on its own
  // before any service ever ran.
  if (read.problem == CredentialProblem::kNone || read.problem == CredentialProblem::kMissing)
    return true;
  *c.err << "Pontalis: " << CredentialProblemText(read, path) << std::endl;
  return false;
}

// The channel name recorded with each audit entry for an action run from the command line.
constexpr const char* kViaCommand = "comando";

Json ParseOr(const std::string& body) {
  // Parsed without exceptions: a body that is not JSON becomes {"error": body}, which prints as
  // one line and exits 1 because it has no "ok".
  Json j = Json::parse(body, nullptr, false);
  return j.is_discarded() ? Json{{"error", body}} : j;
}

// Prints a report: one "name: value" line per member, clocks one per line.
void PrintReport(std::ostream& out, const Json& report) {
  // ordered_json keeps the report's own member order. Strings print bare and anything else prints
  // as compact JSON with bad UTF-8 replaced, e.g. "skipped":[{"first":5,"last":7}] prints
  // "skipped:" and then "  {"first":5,"last":7}".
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
  // Only a Boolean true gives 0; a missing "ok", a string "true" or a number gives 1.
  return ok != report.end() && ok->is_boolean() && ok->get<bool>() ? kCommandOk : kCommandFailed;
}

// The answer of a service that did not answer: another install there ends
// the command with 1; a copy that holds the lock but has no endpoint (a
// command run on its own, or a service whose port is taken) with 3.
int NoAnswer(const OperatorContext& c, const StatusClient& client, const std::string& error,
             long holder) {
  std::ostream& err = *c.err;
  // Another install answered: its error is shown as the client gave it, without the running-copy
  // line.
  if (client.LastFailure() == StatusClient::Failure::kForeign) {
    err << "Pontalis: " << error << std::endl;
    return kCommandFailed;
  }
  err << "another Pontalis is running (pid " << holder << ")" << std::endl;
  err << "Pontalis: o painel de situação não respondeu: " << error << std::endl;
  return kCommandNoService;
}

// Hands a request to the running service, or runs `local` under the
// instance lock when none runs.
int HandOverOrRun(const OperatorContext& c,
                  const std::function<std::optional<StatusClient::Answer>(const StatusClient&,
                                                                          std::string&)>& send,
                  const std::function<Json()>& local,
                  const std::function<std::vector<std::string>(const Json&)>& audit) {
  std::ostream& out = *c.out;
  std::ostream& err = *c.err;
  if (const auto holder = RunningCopy(c)) {
    // No service ever made a credential here: the copy that holds the lock
    // is a command run on its own.
    if (ReadCredential(c.data_directory + kTokenFileName).problem == CredentialProblem::kMissing) {
      // Ends with 3 before any credential is read or any request is sent.
      err << "another Pontalis is running (pid " << *holder << ")" << std::endl;
      return kCommandNoService;
    }
    const auto credential = Credential(c);
    if (!credential) return kCommandNoCredential;
    const StatusClient client(c.settings, *credential);
    std::string error;
    const auto answer = send(client, error);
    // This branch covers no answer at all; a reply with any HTTP status goes on to be printed.
    if (!answer) return NoAnswer(c, client, error, *holder);
    out << "serviço em execução\n";
    const Json report = ParseOr(answer->body);
    PrintReport(out, report);
    // Any status other than 200 exits 1 even if the body says ok; a 200 defers to the report's
    // "ok".
    return answer->status == 200 ? ReportExit(report) : kCommandFailed;
  }
  std::unique_ptr<InstanceLock> taken;
  try {
    // Held in a unique_ptr so the lock stays held until return, across the local work and its
    // audit entries; a constructor that throws ends the command with 1.
    taken = std::make_unique<InstanceLock>(c.directory + InstanceLock::kFileName);
  } catch (const std::exception& e) {
    err << "Pontalis: cannot take the instance lock " << e.what() << std::endl;
    return kCommandFailed;
  }
  const InstanceLock& lock = *taken;
  // Another copy took the lock after RunningCopy looked; its pid is printed, or "?" when Holder()
  // gives none.
  if (!lock.Held()) {
    err << "another Pontalis is running (pid "
        << (lock.Holder() > 0 ? std::to_string(lock.Holder()) : std::string("?")) << ")"
        << std::endl;
    return kCommandNoService;
  }
  const Json report = local();
  // Audit entries are written only for work run here, and only when a log sink was given; a
  // handed-over request writes none from this side.
  if (c.log)
    for (const std::string& text : audit(report))
      RecordOperatorAction(c.settings.data_directory, *c.log, kViaCommand, text);
  PrintReport(out, report);
  return ReportExit(report);
}

// Percent-encodes every byte except letters, digits and -_.~, using uppercase hex: "a b/c" becomes
// "a%20b%2Fc", and a two-byte UTF-8 letter becomes two %XX groups.
std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15u];
    }
  }
  return out;
}

// The file's bytes, read with the caller's own rights: a regular file of at
// most IMPORT_MAX_BYTES, else none with `error` set.
std::optional<std::string> ReadImportFile(const std::string& path, long long limit,
                                          std::string& error) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A status error is reported as "not found", the same as a missing path.
  if (ec || !fs::exists(status)) {
    error = "arquivo " + path + " não encontrado";
    return std::nullopt;
  }
  if (!fs::is_regular_file(status)) {
    error = path + " não é um arquivo comum";
    return std::nullopt;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  // A limit of zero or less reads the file whatever its size.
  if (ec || (limit > 0 && size > static_cast<std::uintmax_t>(limit))) {
    error =
        "o arquivo " + path + " passa de IMPORT_MAX_BYTES (" + std::to_string(limit) + " bytes)";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "sem permissão para ler " + path;
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Trimmed to what was actually read, so a file that shrank after its size was taken yields only
  // its present bytes.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

int RunStatusCommand(const OperatorContext& c) {
  if (!MayAct(c)) return kCommandNoCredential;
  std::ostream& out = *c.out;
  bool foreign = false;
  // A copy holding the lock is taken to be the service, and its live status is tried first.
  const bool running = RunningCopy(c).has_value();
  if (running) {
    const auto credential = Credential(c);
    if (!credential) return kCommandNoCredential;
    const StatusClient client(c.settings, *credential);
    std::string error;
    const auto answer = client.Get("/api/status", error);
    if (answer && answer->status == 200) {
      const Json j = Json::parse(answer->body, nullptr, false);
      if (j.is_object()) {
        const StatusSnapshot s = StatusFromJson(j);
        out << "serviço em execução\n" << ClocksTable(s) << QueueLines(s.queue);
        // Exit code from the live snapshot: 0 only when every clock is ok.
        return s.AllClocksOk() ? kCommandOk : kCommandFailed;
      }
    }
    // Every failure path below falls through to the saved status file; a foreign answer also
    // forces exit 1 at the end, whatever the saved clocks say.
    foreign = client.LastFailure() == StatusClient::Failure::kForeign;
    out << "serviço em execução\n";
    // The reason names the HTTP status when an answer came (not 200, or not a JSON object);
    // otherwise it gives the client's error.
    if (foreign) *c.err << "Pontalis: " << error << std::endl;
    *c.err << "Pontalis: painel de situação fora do ar ou sem resposta ("
           << (answer ? "HTTP " + std::to_string(answer->status) : error)
           << "); mostrando a situação gravada" << std::endl;
  }
  std::string problem;
  const auto saved = ReadStatusFile(c.data_directory + kStatusFileName, &problem);
  if (!saved) {
    // With a copy running, the header line was already printed, so only the problem goes out.
    if (!running) out << "serviço parado; nenhuma situação gravada\n";
    if (!problem.empty()) *c.err << "Pontalis: " << problem << std::endl;
    return kCommandFailed;
  }
  if (!running) {
    out << "serviço parado; situação gravada em "
        << (saved->saved_at ? LocalDateTime(*saved->saved_at) : std::string("?")) << "\n";
  }
  out << ClocksTable(*saved) << QueueLines(saved->queue);
  return saved->AllClocksOk() && !foreign ? kCommandOk : kCommandFailed;
}

int RunCollectNowCommand(const OperatorContext& c) {
  if (!MayAct(c)) return kCommandNoCredential;
  // Collect-now has no local fallback: without a running copy it ends with 3.
  const auto holder = RunningCopy(c);
  if (!holder) {
    *c.err << "Pontalis: o serviço não está em execução" << std::endl;
    return kCommandNoService;
  }
  const auto credential = Credential(c);
  if (!credential) return kCommandNoCredential;
  const StatusClient client(c.settings, *credential);
  std::string error;
  const auto answer = client.Post("/api/collect", "{}", 10000, error);
  if (!answer) {
    if (client.LastFailure() == StatusClient::Failure::kForeign) {
      *c.err << "Pontalis: " << error << std::endl;
      return kCommandFailed;
    }
    *c.err << "Pontalis: o serviço não respondeu: " << error << std::endl;
    return kCommandFailed;
  }
  const Json j = ParseOr(answer->body);
  // 202 means a cycle started and 409 means one already runs; both end with 0.
  if (answer->status == 202) {
    *c.out << "coleta iniciada" << std::endl;
    return kCommandOk;
  }
  if (answer->status == 409) {
    // cycle_started is read as an ISO UTC time; if it is missing or unparsable, "?" is printed.
    const auto since = ParseIsoUtc(j.value("cycle_started", std::string()));
    *c.out << "coleta em andamento desde " << (since ? LocalDateTime(*since) : "?") << std::endl;
    return kCommandOk;
  }
  *c.err << "Pontalis: o serviço recusou (HTTP " << answer->status << "): " << j.dump()
         << std::endl;
  return kCommandFailed;
}

int RunImportAfdCommand(const OperatorContext& c, const std::string& file,
                        const std::string& serial, bool accept_gaps) {
  if (!MayAct(c)) return kCommandNoCredential;
  // A relative path means what it meant where the operator ran the command.
  const fs::path given(file);
  // Example: "../in/a.txt" given from /home/op/work becomes /home/op/in/a.txt; lexically_normal
  // folds the ".." without touching the disk.
  const std::string path = (given.is_absolute() ? given : fs::path(StartingDirectory()) / given)
                               .lexically_normal()
                               .string();
  // Read before anything is sent, with the caller's own rights.
  std::string error;
  std::optional<std::string> bytes = ReadImportFile(path, c.settings.import_max_bytes, error);
  if (!bytes) {
    *c.err << "Pontalis: " << error << std::endl;
    return kCommandFailed;
  }
  // Only the file's name goes to the service, not its folder, and accept_gaps=1 is added only when
  // asked. A serial "12 3" is sent as serial=12%203.
  const std::string route = "/api/import-afd?serial=" + UrlEncode(serial) +
                            "&name=" + UrlEncode(fs::path(path).filename().string()) +
                            (accept_gaps ? "&accept_gaps=1" : "");
  return HandOverOrRun(
      c,
      [&](const StatusClient& client, std::string& failure) {
        // HandOverOrRun calls only one of send and local, so moving the bytes out here leaves
        // nothing the local branch needs.
        return client.PostBytes(route, std::move(*bytes), kHandOverTimeoutMs, failure);
      },
      [&] {
        // The local import is given the path and reads the file itself, so the bytes read for a
        // hand-over are freed first.
        bytes.reset();
        // Without an import function the report is ok:false, so the command exits 1.
        if (!c.import_afd) return Json{{"ok", false}, {"error", "importação indisponível"}};
        return c.import_afd(path, serial, accept_gaps);
      },
      [](const Json& report) { return std::vector<std::string>{ImportAuditText(report)}; });
}

int RunSyncTimeCommand(const OperatorContext& c, const std::optional<std::string>& serial,
                       bool dry_run) {
  if (!MayAct(c)) return kCommandNoCredential;
  // Serial and dry_run are sent only when set; with neither, the body is {}.
  Json body = Json::object();
  if (serial) body["serial"] = *serial;
  if (dry_run) body["dry_run"] = true;
  // Each text TimeSetAuditTexts returns becomes its own audit entry.
  return HandOverOrRun(
      c,
      [&](const StatusClient& client, std::string& failure) {
        return client.Post("/api/sync-time", body.dump(), kHandOverTimeoutMs, failure);
      },
      [&] {
        if (!c.sync_time) return Json{{"ok", false}, {"error", "acerto de hora indisponível"}};
        return c.sync_time(serial, dry_run);
      },
      TimeSetAuditTexts);
}

int RunPageCommand(const OperatorContext& c) {
  if (!MayAct(c)) return kCommandNoCredential;
  if (!RunningCopy(c)) {
    *c.err << "Pontalis: o serviço não está em execução" << std::endl;
    return kCommandNoService;
  }
  const auto credential = Credential(c);
  if (!credential) return kCommandNoCredential;
  const StatusClient client(c.settings, *credential);
  std::string error;
  const auto answer = client.Post("/api/login-code", "{}", 10000, error);
  if (!answer) {
    *c.err << "Pontalis: "
           << (client.LastFailure() == StatusClient::Failure::kForeign
                   ? error
                   : "o serviço não respondeu: " + error)
           << std::endl;
    return kCommandFailed;
  }
  const Json j = ParseOr(answer->body);
  // The printed address is the client's base URL followed by the "path" the service returned; an
  // answer without a string path counts as a refusal.
  if (answer->status != 200 || !j.contains("path") || !j["path"].is_string()) {
    *c.err << "Pontalis: o serviço recusou (HTTP " << answer->status << "): " << j.dump()
           << std::endl;
    return kCommandFailed;
  }
  *c.out << "Abra no navegador deste computador, em até 2 minutos (vale uma vez):\n"
         << client.BaseUrl() << j["path"].get<std::string>() << std::endl;
  return kCommandOk;
}

int RunTrustClockCommand(const OperatorContext& c, const std::string& serial, bool yes,
                         std::istream& in) {
  std::ostream& out = *c.out;
  const std::string pins = DataDirectory(c.settings.data_directory) + kPinsFileName;
  // The HTTPS connect timeout from the settings, converted to milliseconds, for reaching the
  // clock.
  const int timeout_ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(c.settings.https_connect_timeout)
          .count());
  const auto http = MakeHttpClient();
  // The first call, with no key to accept, asks only for the report; its pinned, presented and
  // changed members are shown below.
  const Json seen = ClockKeyReport(pins, serial, *http, timeout_ms, std::nullopt);
  if (!seen.value("ok", false)) {
    *c.err << "Pontalis: " << seen.value("error", std::string("falhou")) << std::endl;
    return kCommandFailed;
  }
  out << "Relógio " << serial << " (" << seen.value("address", "") << ")\n"
      << "  chave registrada em " << seen.value("pinned_since", "") << ": "
      << seen.value("pinned", "") << "\n"
      << "  chave apresentada agora:  " << seen.value("presented", "") << "\n";
  // If the key is unchanged, the command ends with 0 without asking.
  if (!seen.value("changed", false)) {
    out << "A chave não mudou; nada a fazer." << std::endl;
    return kCommandOk;
  }
  if (!yes) {
    out << "Confiar na nova chave a partir de agora? [s/N] " << std::flush;
    std::string answer;
    std::getline(in, answer);
    // Only s, S, sim or SIM accept; an empty line or end of input leaves the pin as it was and
    // exits 1.
    if (answer != "s" && answer != "S" && answer != "sim" && answer != "SIM") {
      out << "Nada alterado." << std::endl;
      return kCommandFailed;
    }
  }
  // The second call passes the key that was shown to the operator, and its "accepted" member
  // decides success.
  const Json accepted =
      ClockKeyReport(pins, serial, *http, timeout_ms, seen.value("presented", std::string()));
  if (!accepted.value("accepted", false)) {
    *c.err << "Pontalis: " << accepted.value("error", std::string("falhou")) << std::endl;
    return kCommandFailed;
  }
  // The audit entry is written only when a log sink was given.
  if (c.log)
    RecordOperatorAction(c.settings.data_directory, *c.log, kViaCommand, PinAcceptedText(accepted));
  out << "Nova chave aceita; o relógio volta a ser coletado no próximo ciclo." << std::endl;
  return kCommandOk;
}

}  // namespace pontalis::status
