#pragma once

#include <cstdint>
#include <string>

#include "status/PageSession.h"
#include "status/StatusDesk.h"
#include "status/StatusServer.h"

namespace pontalis::status {

// What the routes check requests against.
struct EndpointAccess {
  std::string token;       // the operator's token (never empty)
  std::string install_id;  // sent with every answer as X-Pontalis-Install
  PageSessions* sessions = nullptr;
  std::string upload_directory;  // where uploaded AFD files are streamed to
  std::uint64_t import_max_bytes = 512ULL * 1024 * 1024;
};

inline constexpr const char* kInstallHeader = "X-Pontalis-Install";
inline constexpr const char* kImportRoute = "/api/import-afd";

// The endpoint's routes:
//   GET  /healthz        "ok <install id>", open to all
//   GET  /metrics        Prometheus text, open to loopback clients
//   GET  /               the page; the login form without a session
//   POST /login          token=... from the login form: a session cookie
//   GET  /login?code=C   a one-use code from --page: a session cookie
//   POST /api/login-code a new one-use code (token only)
//   GET  /api/status     the status JSON       POST /api/collect 202 or 409
//   POST /api/import-afd?serial=S&name=N&accept_gaps=1  the AFD as the body
//   POST /api/sync-time  {"serial"} or {}
// Every other request needs "Authorization: Bearer <token>" or the page's
// session cookie, else 401. A request from a page of another site gets 403
// (see FromThisSite). Every answer names the install.
StatusReply HandleStatusRequest(const StatusRequest& request, StatusDesk& desk,
                                const EndpointAccess& access);

}  // namespace pontalis::status
