#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/LogSink.h"

namespace pontalis::status {

// One operator action as the audit trail keeps it.
struct AuditEntry {
  std::string time;    // local "YYYY-MM-DD HH:MM:SS"
  std::string via;     // how the request came in: "comando", "sessão da página", "bearer", ...
  std::string action;  // what was done, for people
};

// The audit file in the data folder.
inline constexpr const char* kAuditFileName = "Pontalis.audit";

// The operator actions of this installation: each one is an "Info" line
// "Operador: <action> (via <via>)" in the service log and an entry of the
// audit file, which keeps the last kKept entries across restarts. The file
// is read and rewritten whole (see ReplaceWholeFile) for each entry, so a command
// run beside the service adds to the same trail.
class AuditTrail {
 public:
  static constexpr size_t kKept = 200;

  AuditTrail(std::string path, LogSink& log);

  void Record(const std::string& via, const std::string& action);
  // Oldest first.
  std::vector<AuditEntry> Entries() const;

 private:
  const std::string path_;
  LogSink& log_;
  mutable std::mutex mutex_;
};

// The entries of an audit file, oldest first; a missing file has none, a
// malformed line is skipped.
std::vector<AuditEntry> ReadAudit(const std::string& path);

// Records one action in the audit file of the data folder (DATA_DIRECTORY as
// read). For callers without an AuditTrail of their own.
void RecordOperatorAction(const std::string& data_directory_setting, LogSink& log,
                          const std::string& via, const std::string& action);

}  // namespace pontalis::status
