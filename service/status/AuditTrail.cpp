/*
 * Appends operator actions to a tab-separated audit file bounded to AuditTrail::kKept entries.
 * Each append logs the action first. Then, under one process-wide mutex, it reads the whole file,
 * adds the entry, drops the oldest entries past the bound and rewrites everything with
 * ReplaceWholeFile. AuditTrail and RecordOperatorAction both use that same Append, and ReadAudit
 * parses what it writes.
 */
#include "status/AuditTrail.h"

#include <ctime>
#include <fstream>

#include "base/DataDirectory.h"
#include "base/LocalTime.h"
#include "base/ReplaceFile.h"

namespace pontalis::status {
namespace {

// Lines longer than this are skipped on reading. An action is cut to 3996 characters, so a written
// line of 19 for the stamp, 64 for via and 2 tabs comes to 4081 and stays under the bound.
constexpr size_t kMaxLine = 4096;

std::string LocalStamp() {
  const std::tm tm = ToLocalTime(std::time(nullptr));
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// A field as the file holds it: one line, no tabs, bounded.
std::string Field(const std::string& text, size_t limit) {
  // A tab or line break kept in a field would shift the fields or split the entry on reading, so
  // each becomes a space.
  std::string out = text.substr(0, limit);
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}

// Process-wide: every AuditTrail and RecordOperatorAction of the process
// writes the file in turn.
std::mutex& FileMutex() {
  static std::mutex mutex;
  return mutex;
}

void Append(const std::string& path, LogSink& log, const std::string& via,
            const std::string& action) {
  const AuditEntry entry{LocalStamp(), Field(via, 64), Field(action, kMaxLine - 100)};
  // The log line is written before the lock and the rewrite, so it appears even when the file
  // cannot be written.
  log.GeraLog("Info", "Operador: " + entry.action + " (via " + entry.via + ")");
  std::lock_guard lock(FileMutex());
  std::vector<AuditEntry> entries = ReadAudit(path);
  entries.push_back(entry);
  // For example, 200 stored entries plus the new one give 201 > 200, so first = 1 and the oldest
  // entry is not written back.
  const size_t first = entries.size() > AuditTrail::kKept ? entries.size() - AuditTrail::kKept : 0;
  std::string text;
  for (size_t i = first; i < entries.size(); ++i)
    text += entries[i].time + '\t' + entries[i].via + '\t' + entries[i].action + '\n';
  if (auto failure = ReplaceWholeFile(path, text))
    log.GeraLog("Erro", "Não foi possível gravar a trilha de auditoria: " + *failure);
}

}  // namespace

std::vector<AuditEntry> ReadAudit(const std::string& path) {
  std::vector<AuditEntry> entries;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Lines with fewer than two tabs are skipped too; a third tab stays inside the action.
    if (line.size() > kMaxLine) continue;
    const size_t a = line.find('\t');
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    entries.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    // Only the newest are kept, however long the file grew.
    if (entries.size() > 2 * AuditTrail::kKept)
      entries.erase(entries.begin(), entries.end() - AuditTrail::kKept);
  }
  // The trim at twice kKept during the loop bounds memory on a huge file. This final trim leaves
  // exactly the newest kKept.
  if (entries.size() > AuditTrail::kKept)
    entries.erase(entries.begin(), entries.end() - AuditTrail::kKept);
  return entries;
}

AuditTrail::AuditTrail(std::string path, LogSink& log) : path_(std::move(path)), log_(log) {}

void AuditTrail::Record(const std::string& via, const std::string& action) {
  // mutex_ only orders callers of this object; the FileMutex taken inside Append keeps out the
  // other writers of the process.
  std::lock_guard lock(mutex_);
  Append(path_, log_, via, action);
}

std::vector<AuditEntry> AuditTrail::Entries() const {
  std::lock_guard lock(FileMutex());
  return ReadAudit(path_);
}

void RecordOperatorAction(const std::string& data_directory_setting, LogSink& log,
                          const std::string& via, const std::string& action) {
  // Goes through the same Append as AuditTrail::Record, so the entry lands in the same file under
  // the same process-wide lock.
  Append(DataDirectory(data_directory_setting) + kAuditFileName, log, via, action);
}

}  // namespace pontalis::status
