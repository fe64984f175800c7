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

  // The file was read and every punch line was stored or already stored.
  bool Succeeded() const { return refused.empty() && rejected == 0; }
};

}  // namespace pontalis
