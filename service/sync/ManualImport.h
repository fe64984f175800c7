#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sync/PunchImporter.h"

namespace pontalis {

// What the import of an AFD file carried from a clock did; one count a
// line.
struct ManualImportReport {
  // Why nothing was imported: the file could not be read, no active clock
  // has the serial number, the file's header names another clock, or the
  // database failed (rolled back). Empty when the import ran.
  std::string refused;
  long long lines_read = 0;
  long long punches = 0;  // lines meant as punches
  long long imported = 0;
  long long already_stored = 0;
  long long rejected = 0;
  std::vector<RejectedLine> rejections;  // the first kMaxRejectionsKept
  std::optional<std::string> header_serial;
  long long max_nsr = 0;  // highest NSR stored for the clock after the import
  // What was stored is kept, but these NSRs lie below the clock's new
  // highest stored NSR and are not in the file: the collection will never
  // ask the clock for them. The first kMaxRejectionsKept runs.
  std::vector<NsrGap> skipped;
  long long skipped_runs = 0;  // every run, kept or not
  // For the operator: what was left out and how to fill it; empty when
  // nothing was.
  std::string warning;

  // The file was read, every punch line was stored or already stored, and
  // the import left no NSR behind that the collection will not ask for.
  bool Succeeded() const { return refused.empty() && rejected == 0 && skipped_runs == 0; }
};

}  // namespace pontalis
