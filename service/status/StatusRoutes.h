#pragma once

#include <string>

#include "status/StatusDesk.h"
#include "status/StatusServer.h"

namespace pontalis::status {

// The endpoint's routes:
//   GET  /             the page            GET /api/status   the status JSON
//   GET  /metrics      Prometheus text     POST /api/collect  202 or 409
//   POST /api/import-afd {"path","serial"} POST /api/sync-time {"serial"} or {}
// With a token, every request without "Authorization: Bearer <token>" gets
// 401. A request from a page of another site gets 403 (see FromThisSite).
StatusReply HandleStatusRequest(const StatusRequest& request, StatusDesk& desk,
                                const std::string& token);

}  // namespace pontalis::status
