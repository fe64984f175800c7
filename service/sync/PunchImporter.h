#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/LogSink.h"
#include "sync/AfdLine.h"
#include "sync/NsrCoverage.h"
#include "sync/TConfigCorte.h"
#include "sync/db/Connection.h"
#include "sync/db/ImportStatements.h"

namespace pontalis {

// One clock's import: which clock, how its lines are read, and the bounds
// its NSRs must keep.
struct ImportRequest {
  std::string numero_serie;  // as stored in the clock's row
  int id_modelo = 0;
  LineForms forms = LineForms::kLayout;
  TConfigCorte layout;
  // Highest NSR stored for the clock before the import.
  long long highest_stored_nsr = 0;
  // A punch's NSR may lie at most this far beyond the highest NSR stored or
  // imported before it.
  long long nsr_max_jump = 1000000;
  // The server's local time, against which a punch dated more than a day
  // ahead is flagged; none: the time when the import starts.
  std::optional<std::tm> server_now;
  // Whether an AFD header's serial number must name the clock of the row.
  bool check_header_serial = true;
  // Whether to find the NSRs that the import leaves behind for good (see
  // SkippedNsrs): a file carried by hand may cover less than the clock
  // holds.
  bool find_skipped_nsrs = false;
  // With find_skipped_nsrs: store nothing when the import would leave NSRs
  // behind for good (the transaction is rolled back).
  bool refuse_skipped_nsrs = false;
};

// A punch line that was not stored, and why.
struct RejectedLine {
  std::string nsr;  // printable form of what stood in the NSR field
  std::string reason;
};

struct ImportReport {
  long long lines = 0;                   // lines read
  long long punches = 0;                 // lines meant as punches
  long long imported = 0;                // rows stored by this import
  long long already_stored = 0;          // punches found stored (or refused by the unique key)
  long long rejected = 0;                // punches that failed a check
  std::vector<RejectedLine> rejections;  // the first kMaxRejectionsKept of them
  // The serial number of the AFD header, when a file carried one.
  std::optional<std::string> header_serial;
  // The header names another clock: nothing was stored.
  bool serial_mismatch = false;
  // Highest NSR stored for the clock after the import.
  long long max_nsr = 0;
  // The clock's model string could not be read: the lines were cut with
  // the layout that was in force (another clock's, or none at all).
  bool model_unknown = false;
  // With find_skipped_nsrs: the NSRs between the highest stored before the
  // import and the highest stored after it that the files do not carry, so
  // that the collection will never ask the clock for them.
  std::vector<NsrGap> skipped;
  // Stored punches whose date deserves a look (IsSuspectDate), and the date
  // and time "DD/MM/YYYY HH:MM" of the last of them.
  long long suspect_dates = 0;
  std::string last_suspect_date;
  // Punches refused for lying more than nsr_max_jump beyond the NSR before
  // them: the first such jump, from the highest NSR stored or accepted
  // before it to the refused NSR. The clock stays blocked there until the
  // operator lets the jump pass.
  struct NsrJump {
    long long from = 0;
    long long to = 0;
  };
  std::optional<NsrJump> nsr_jump;
  // refuse_skipped_nsrs found some: nothing was stored.
  bool refused_for_skipped = false;
};

// "bloqueado: salto de NSR de A para B".
std::string NsrJumpText(const ImportReport::NsrJump& jump);

// A punch file that could not be opened or read to its end.
class PunchFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxRejectionsKept = 100;
// A long import says how far it got every so many punches.
inline constexpr long long kProgressEvery = 50000;

// Imports punch files into REP_MOVIMENTACAO in one transaction: the whole
// import is stored, or (on a database error, or a header that names another
// clock) nothing. The connection must be open. Each file is read once; per
// block of punches the NSRs already stored are read with one query and the
// new rows go in through prepared multi-row inserts, so memory does not grow
// with the number of records. With nothing stored for the clock before, the
// first punch sets where the NSR bound starts. Logs the rejected lines (each
// once, up to kMaxRejectionsKept, then their count), a progress line every
// kProgressEvery punches and a summary line. Throws db::DatabaseError and
// PunchFileError (unreadable file); the transaction is then rolled back.
class PunchImporter {
 public:
  PunchImporter(db::Connection& connection, LogSink& log, ImportRequest request);

  ImportReport Import(const std::vector<std::filesystem::path>& files);

 private:
  struct Pending;
  void ImportFile(const std::filesystem::path& file, Pending& pending);
  void NoteCarried(const std::string& line, const AfdLine& read);
  void Flush(Pending& pending);
  void InsertRows(const std::vector<db::PunchRow>& rows);
  void Reject(const std::string& nsr, const std::string& reason);
  void Progress();

  db::Connection& connection_;
  LogSink& log_;
  ImportRequest request_;
  ImportReport report_;
  db::Dialect dialect_ = db::Dialect::Sqlite;
  std::tm server_now_{};
  long long handled_punches_ = 0;
  long long running_nsr_ = 0;  // highest NSR stored or accepted so far
  bool nsr_anchored_ = false;  // running_nsr_ stands on a stored or accepted NSR
  // The NSRs the files' lines carry, and whether a file numbers every record.
  NsrCoverage carried_;
  bool numbers_every_record_ = false;
  // Rolled back when the import ends without committing it.
  std::optional<db::Transaction> transaction_;
};

}  // namespace pontalis
