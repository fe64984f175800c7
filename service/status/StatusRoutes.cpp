#include "status/StatusRoutes.h"

#include "status/AuditTexts.h"
#include "status/StatusAddress.h"
#include "status/StatusJson.h"
#include "status/StatusMetrics.h"
#include "status/StatusPage.h"

namespace pontalis::status {
namespace {

using Json = nlohmann::ordered_json;

StatusReply JsonReply(int status, const Json& body) {
  return {status, "application/json; charset=utf-8",
          body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

StatusReply Error(int status, const std::string& text) {
  return JsonReply(status, Json{{"error", text}});
}

std::optional<Json> Body(const StatusRequest& request) {
  if (request.body.empty()) return Json::object();
  Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return std::nullopt;
  return body;
}

std::optional<std::string> StringMember(const Json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// How a request came in, for the audit trail.
std::string RequestVia(const StatusRequest& request) {
  return request.authorization.empty() ? "endpoint" : "bearer";
}

StatusReply Report(const std::optional<StatusDesk::Report>& report) {
  if (!report) return Error(503, "the service did not run the request in time");
  return JsonReply(200, *report);
}

}  // namespace

StatusReply HandleStatusRequest(const StatusRequest& request, StatusDesk& desk,
                                const std::string& token) {
  if (!BearerMatches(token, request.authorization)) {
    StatusReply reply = Error(401, "missing or wrong bearer token");
    return reply;
  }
  const std::string& path = request.path;
  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  if (!FromThisSite(token, request.host, request.origin, !get && request.method != "HEAD")) {
    return Error(403, "request from another site refused");
  }

  if (path == "/" || path == "/index.html") {
    if (!get) return Error(405, "GET only");
    return {200, "text/html; charset=utf-8",
            RenderStatusPage(desk.Snapshot(), desk.AuditEntries())};
  }
  if (path == "/api/audit") {
    if (!get) return Error(405, "GET only");
    Json entries = Json::array();
    for (const AuditEntry& e : desk.AuditEntries())
      entries.push_back(Json{{"time", e.time}, {"via", e.via}, {"action", e.action}});
    return JsonReply(200, Json{{"entries", entries}});
  }
  if (path == "/api/trust-clock") {
    if (!post) return Error(405, "POST only");
    const auto body = Body(request);
    if (!body) return Error(400, "the body is not a JSON object");
    const auto serial = StringMember(*body, "serial");
    if (!serial || serial->empty()) return Error(400, "\"serial\" is required");
    const auto key = StringMember(*body, "key");
    const auto report = desk.ClockKey(*serial, key);
    if (report && report->value("accepted", false))
      desk.Audit(RequestVia(request), PinAcceptedText(*report));
    return Report(report);
  }
  if (path == "/api/status") {
    if (!get) return Error(405, "GET only");
    return JsonReply(200, StatusToJson(desk.Snapshot()));
  }
  if (path == "/metrics") {
    if (!get) return Error(405, "GET only");
    return {200, "text/plain; version=0.0.4; charset=utf-8", RenderMetrics(desk.Snapshot())};
  }
  if (path == "/api/collect") {
    if (!post) return Error(405, "POST only");
    const CollectAnswer answer = desk.CollectNow();
    desk.Audit(RequestVia(request),
               std::string("coleta imediata ") +
                   (answer.kind == CollectAnswer::kStarted   ? "iniciada"
                    : answer.kind == CollectAnswer::kRunning ? "pedida (já em andamento)"
                                                             : "recusada"));
    switch (answer.kind) {
      case CollectAnswer::kStarted:
        return JsonReply(202, Json{{"started", true}});
      case CollectAnswer::kRunning:
        return JsonReply(409,
                         Json{{"started", false}, {"cycle_started", IsoUtc(answer.running_since)}});
      case CollectAnswer::kRefused:
        break;
    }
    return JsonReply(
        503, Json{{"started", false}, {"error", "o serviço não pode iniciar uma coleta agora"}});
  }
  if (path == "/api/import-afd") {
    if (!post) return Error(405, "POST only");
    const auto body = Body(request);
    if (!body) return Error(400, "the body is not a JSON object");
    const auto file = StringMember(*body, "path");
    const auto serial = StringMember(*body, "serial");
    if (!file || !serial || file->empty() || serial->empty()) {
      return Error(400, "\"path\" and \"serial\" are required");
    }
    const auto report = desk.ImportAfd(*file, *serial);
    if (report) desk.Audit(RequestVia(request), ImportAuditText(*report));
    return Report(report);
  }
  if (path == "/api/sync-time") {
    if (!post) return Error(405, "POST only");
    const auto body = Body(request);
    if (!body) return Error(400, "the body is not a JSON object");
    std::optional<std::string> serial;
    if (body->contains("serial") && !(*body)["serial"].is_null()) {
      serial = StringMember(*body, "serial");
      if (!serial) return Error(400, "\"serial\" must be a string");
    }
    const auto dry_run = body->find("dry_run");
    const auto report = desk.SyncTime(
        serial, dry_run != body->end() && dry_run->is_boolean() && dry_run->get<bool>());
    if (report)
      for (const std::string& text : TimeSetAuditTexts(*report))
        desk.Audit(RequestVia(request), text);
    return Report(report);
  }
  return Error(404, "no such route");
}

}  // namespace pontalis::status
