/*
 * Records the NSRs of a file as runs and works out which NSRs an import leaves behind. Add appends
 * cheaply while NSRs arrive in ascending order and marks the runs unsorted when one arrives out of
 * order. Lowest and Holes normalize first, so each query sees sorted runs that neither overlap nor
 * touch. SkippedNsrs builds on those two queries and on the highest stored NSR before and after
 * the import.
 */
#include "sync/NsrCoverage.h"

#include <algorithm>

namespace pontalis {

// Only the last run is checked, so an NSR already held by an older run is added again as its own
// run; Normalize later merges it back in.
void NsrCoverage::Add(long long nsr) {
  if (!runs_.empty()) {
    auto& last = runs_.back();
    if (nsr >= last.first && nsr <= last.second) return;
    if (nsr == last.second + 1) {
      last.second = nsr;
      return;
    }
    normalized_ = false;
  }
  runs_.emplace_back(nsr, nsr);
}

void NsrCoverage::Normalize() {
  if (normalized_) return;
  std::sort(runs_.begin(), runs_.end());
  std::vector<std::pair<long long, long long>> merged;
  for (const auto& run : runs_) {
    if (!merged.empty() && run.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, run.second);
    } else {
      merged.push_back(run);
    }
  }
  runs_ = std::move(merged);
  normalized_ = true;
}

long long NsrCoverage::Lowest() {
  Normalize();
  return runs_.empty() ? 0 : runs_.front().first;
}

// Example: with runs 1-3 and 7-9, Holes(2, 10) starts with next at 2, which the first run moves to
// 4. The second run yields the hole 4-6 and moves next to 10, and the tail then adds 10-10.
std::vector<NsrGap> NsrCoverage::Holes(long long from, long long to) {
  Normalize();
  std::vector<NsrGap> holes;
  long long next = from;  // the lowest NSR not yet known carried or missing
  for (const auto& [first, last] : runs_) {
    if (next > to) break;
    if (last < next) continue;
    if (first > next) holes.push_back({next, std::min(first - 1, to)});
    next = last + 1;
  }
  if (next <= to) holes.push_back({next, to});
  return holes;
}

std::vector<NsrGap> SkippedNsrs(NsrCoverage& file, bool numbers_every_record, long long before,
                                long long after) {
  if (after <= before || file.Empty()) return {};
  if (numbers_every_record) {
    // With nothing stored before, the search starts at the file's own lowest NSR, so no lead-in
    // counts as skipped.
    const long long from = before > 0 ? before + 1 : file.Lowest();
    return file.Holes(from, after - 1);
  }
  const long long lowest = file.Lowest();
  // Example: before 100 and a punch-only file starting at 105 give the one run 101-104.
  if (before > 0 && lowest > before + 1) return {{before + 1, lowest - 1}};
  return {};
}

}  // namespace pontalis
