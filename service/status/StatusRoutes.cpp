/*
 * Routes each request of the status endpoint to its answer and stamps every answer with the
 * install id. Route checks the request in this order: the open /healthz, then /metrics for
 * loopback clients without credentials, then FromThisSite (given the token and whether the method
 * can change state), then /login, then the bearer-or-session gate, and last the authenticated
 * routes matched by path, then method. Routes that change state record an audit entry through
 * desk.Audit, labelled by RequestVia. The AFD import streams the body into an ImportUpload file
 * and hands its path to desk.ImportAfd.
 */
#include "status/StatusRoutes.h"

#include "status/ImportUpload.h"
#include "status/LoginPage.h"
#include "status/OperatorToken.h"
#include "status/AuditTexts.h"
#include "status/StatusAddress.h"
#include "status/StatusJson.h"
#include "status/StatusMetrics.h"
#include "status/StatusPage.h"

namespace pontalis::status {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kHtml = "text/html; charset=utf-8";

// Compact dump; the replace handler swaps invalid UTF-8 in strings (say, from a client's file
// name) for a replacement character instead of throwing.
StatusReply JsonReply(int status, const Json& body) {
  return {status,
          "application/json; charset=utf-8",
          body.dump(-1, ' ', false, Json::error_handler_t::replace),
          {}};
}

StatusReply Error(int status, const std::string& text) {
  return JsonReply(status, Json{{"error", text}});
}

StatusReply Html(int status, std::string html) { return {status, kHtml, std::move(html), {}}; }

// Into the page with a new session.
StatusReply SessionOpened(const std::string& id) {
  // A 303 makes the browser fetch "/" with GET, now carrying the cookie; the body is only a
  // fallback link.
  StatusReply reply = Html(303, "<!DOCTYPE html><a href=\"/\">Pontalis</a>\n");
  reply.headers.emplace_back("Set-Cookie", PageSessions::SetCookie(id));
  reply.headers.emplace_back("Location", "/");
  // Keeps the answer that sets the session cookie out of caches.
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

std::optional<Json> Body(const StatusRequest& request) {
  // An absent body counts as {}, so POST /api/sync-time with no body is handled like {}.
  if (request.body.empty()) return Json::object();
  // Without exceptions, malformed text yields a discarded value, which is not an object, so it
  // ends as nullopt like any non-object JSON such as [1].
  Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return std::nullopt;
  return body;
}

// A missing or non-string member gives nullopt: {"serial": 5} has no string serial.
std::optional<std::string> StringMember(const Json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string Query(const StatusRequest& request, const char* name) {
  const auto it = request.query.find(name);
  return it == request.query.end() ? std::string() : it->second;
}

// How a request came in, for the audit trail: every route but the login
// needs the bearer token or the page's session.
std::string RequestVia(const StatusRequest& request) {
  // Goes by whether an Authorization header was sent, not by which check passed.
  return request.authorization.empty() ? "sessão da página" : "bearer";
}

StatusReply Report(const std::optional<StatusDesk::Report>& report) {
  // No report means the desk did not run the request in time, answered as 503.
  if (!report) return Error(503, "the service did not run the request in time");
  return JsonReply(200, *report);
}

// A client's name for its file, for the report only: printable, short.
std::string FileName(const std::string& name) {
  // Bytes below 0x20 and DEL are dropped, bytes from 0x80 kept, so "a\nb" becomes "ab" and UTF-8
  // names pass; it stops once 200 bytes are kept.
  std::string out;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
    if (out.size() >= 200) break;
  }
  return out;
}

// The body streams into a new file of the data folder; the main thread
// imports that file, and the file goes when the request ends.
StatusReply ImportUploaded(const StatusRequest& request, StatusDesk& desk,
                           const EndpointAccess& access) {
  const std::string limit_text =
      "o arquivo passa de IMPORT_MAX_BYTES (" + std::to_string(access.import_max_bytes) + " bytes)";
  // A declared length over the bound is refused before any file is made; -1 (none declared) skips
  // this check.
  if (request.content_length >= 0 &&
      static_cast<std::uint64_t>(request.content_length) > access.import_max_bytes) {
    return Error(413, limit_text);
  }
  ImportUpload upload;
  std::string error;
  if (!upload.Create(access.upload_directory, error)) {
    return Error(500, "arquivo de importação não criado na pasta de dados: " + error);
  }
  // Each piece goes to Append with the bound, so Append can refuse once the file would pass it.
  const auto sink = [&](const char* data, size_t size) {
    return upload.Append(data, size, access.import_max_bytes);
  };
  // Off the streamed route the whole body is already in memory and goes to the sink as one piece.
  const bool complete =
      request.read_body ? request.read_body(sink) : sink(request.body.data(), request.body.size());
  // Checked before `complete`, because an over-limit Append also makes reading stop early; the
  // client then gets 413 and not 400.
  if (upload.TooLarge()) return Error(413, limit_text);
  if (!complete) return Error(400, "o arquivo não chegou inteiro");
  if (!upload.Finish(error)) return Error(500, "arquivo de importação não gravado: " + error);
  if (upload.Size() == 0) return Error(400, "o arquivo enviado está vazio");
  ImportOrder order;
  order.path = upload.Path();
  order.serial = Query(request, "serial");
  order.name = FileName(Query(request, "name"));
  // Only the exact text "1" accepts gaps; "true" or "yes" do not.
  order.accept_gaps = Query(request, "accept_gaps") == "1";
  const auto report = desk.ImportAfd(order);
  // Audited only when the desk produced a report.
  if (report) desk.Audit(RequestVia(request), ImportAuditText(*report));
  return Report(report);
}

StatusReply Route(const StatusRequest& request, StatusDesk& desk, const EndpointAccess& access) {
  const std::string& path = request.path;
  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  // Any method other than GET and HEAD counts as changing state, POST, PUT and OPTIONS included.
  const bool changes = !get && request.method != "HEAD";

  // Open routes: they hold no personal data and change nothing. The Host
  // check keeps a site whose name resolves to loopback from reading them.
  if (path == "/healthz" && get) {
    // No token is given and the request is treated as not changing state.
    if (!FromThisSite("", request.host, request.origin, false))
      return Error(403, "request from another site refused");
    return {200, "text/plain; charset=utf-8", "ok " + access.install_id + "\n", {}};
  }
  // An empty configured token never matches, so bearer stays false.
  const bool bearer = !access.token.empty() && BearerMatches(access.token, request.authorization);
  const bool session = access.sessions != nullptr && access.sessions->Valid(request.cookie);
  // Without credentials, only a loopback peer from this site gets metrics here; a request with
  // credentials goes on to the /metrics route below, after the site check.
  if (path == "/metrics" && get && !bearer && !session && IsLoopbackHost(request.peer) &&
      FromThisSite("", request.host, request.origin, false)) {
    return {200, "text/plain; version=0.0.4; charset=utf-8", RenderMetrics(desk.Snapshot()), {}};
  }
  // Runs before the login, so a login form posted from another site's page is refused too.
  if (!FromThisSite(access.token, request.host, request.origin, changes)) {
    return Error(403, "request from another site refused");
  }

  // The login.
  if (path == "/login" && access.sessions != nullptr) {
    if (get) {
      // A missing code query is passed as "".
      if (const auto id = access.sessions->Redeem(Query(request, "code"))) {
        desk.Audit("sessão da página", "entrada na página pelo endereço de uso único");
        return SessionOpened(*id);
      }
      return Html(401, RenderLoginPage("Endereço de entrada inválido, já usado ou expirado: peça "
                                       "outro com Pontalis --page, ou informe o token."));
    }
    if (post) {
      const std::string token = FormValue(request.body, "token");
      // The configured token must be non-empty for any token to match.
      if (!access.token.empty() && SecretsEqual(token, access.token)) {
        desk.Audit("sessão da página", "entrada na página com o token");
        return SessionOpened(access.sessions->NewSession());
      }
      return Html(401, RenderLoginPage("Token incorreto."));
    }
    return Error(405, "GET or POST only");
  }
  // Without credentials, only GET of the page answers 200 (the login form); everything else is
  // 401.
  if (!bearer && !session) {
    if ((path == "/" || path == "/index.html") && get) return Html(200, RenderLoginPage(""));
    return Error(401, "missing or wrong bearer token");
  }

  if (path == "/" || path == "/index.html") {
    if (!get) return Error(405, "GET only");
    return Html(200, RenderStatusPage(desk.Snapshot(), desk.AuditEntries()));
  }
  if (path == "/api/login-code") {
    if (!post) return Error(405, "POST only");
    // A session cannot make codes for others: only the token holder can.
    if (!bearer || access.sessions == nullptr) return Error(401, "token required");
    return JsonReply(200, Json{{"path", "/login?code=" + access.sessions->NewCode()}});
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
    // The key may be absent; nullopt goes to ClockKey as is.
    const auto report = desk.ClockKey(*serial, key);
    // Audited only when the report says "accepted": true; a missing member counts as false.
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
    return {200, "text/plain; version=0.0.4; charset=utf-8", RenderMetrics(desk.Snapshot()), {}};
  }
  if (path == "/api/collect") {
    if (!post) return Error(405, "POST only");
    // Every outcome is audited, refused ones included.
    const CollectAnswer answer = desk.CollectNow();
    desk.Audit(RequestVia(request),
               std::string("coleta imediata ") +
                   (answer.kind == CollectAnswer::kStarted   ? "iniciada"
                    : answer.kind == CollectAnswer::kRunning ? "pedida (já em andamento)"
                                                             : "recusada"));
    // Started gives 202, already running gives 409 with the cycle's start time, and refused leaves
    // the switch for the 503 below.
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
  if (path == kImportRoute) {
    if (!post) return Error(405, "POST only");
    return ImportUploaded(request, desk, access);
  }
  if (path == "/api/sync-time") {
    if (!post) return Error(405, "POST only");
    const auto body = Body(request);
    if (!body) return Error(400, "the body is not a JSON object");
    std::optional<std::string> serial;
    // An absent or null serial leaves `serial` as nullopt; any other non-string value is 400.
    if (body->contains("serial") && !(*body)["serial"].is_null()) {
      serial = StringMember(*body, "serial");
      if (!serial) return Error(400, "\"serial\" must be a string");
    }
    // Only a JSON true sets dry_run; "true" or 1 count as false.
    const auto dry_run = body->find("dry_run");
    const auto report = desk.SyncTime(
        serial, dry_run != body->end() && dry_run->is_boolean() && dry_run->get<bool>());
    // One audit entry for each text the report yields.
    if (report)
      for (const std::string& text : TimeSetAuditTexts(*report))
        desk.Audit(RequestVia(request), text);
    return Report(report);
  }
  return Error(404, "no such route");
}

}  // namespace

StatusReply HandleStatusRequest(const StatusRequest& request, StatusDesk& desk,
                                const EndpointAccess& access) {
  StatusReply reply = Route(request, desk, access);
  // Added after routing, so error answers carry the install id too.
  reply.headers.emplace_back(kInstallHeader, access.install_id);
  return reply;
}

}  // namespace pontalis::status
