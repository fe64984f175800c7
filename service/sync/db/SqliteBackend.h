#pragma once

#include <memory>
#include <string>

#include "sync/db/Backend.h"

namespace pontalis::db {

// Opens an existing SQLite database file (it is never created here) in WAL
// mode with synchronous=NORMAL and a busy timeout, since the application
// that owns the database may write to it at the same time.
std::unique_ptr<BackendConnection> OpenSqlite(const std::string& path);

inline constexpr int kSqliteBusyTimeoutMs = 5000;

}  // namespace pontalis::db
