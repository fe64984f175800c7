#pragma once

#include <utility>
#include <vector>

namespace pontalis {

// A run of NSRs, first and last included.
struct NsrGap {
  long long first = 0;
  long long last = 0;
};

// The NSRs that the lines of a file carry, whatever their record type, kept
// as runs: a file numbered without holes costs one run.
class NsrCoverage {
 public:
  void Add(long long nsr);
  bool Empty() const { return runs_.empty(); }
  // The lowest NSR carried; 0 when none.
  long long Lowest();
  // The runs of NSRs from `from` to `to` that no line carries.
  std::vector<NsrGap> Holes(long long from, long long to);

 private:
  void Normalize();

  std::vector<std::pair<long long, long long>> runs_;
  bool normalized_ = true;
};

// The NSRs that an import leaves behind for good: those after `before` (the
// highest NSR stored before the import) and below `after` (the highest
// stored after it, where the collection will ask the clock from) that the
// file does not carry. A file that numbers every record (the clock's own
// AFD: a header, or records of other types than punches) shows every hole;
// a file of punches alone has holes between its punches that are the
// clock's other records, so only a file that starts beyond `before` + 1 is
// known to leave something out. With nothing stored before, no lead-in is
// counted: the clock's earlier records were never collected here.
std::vector<NsrGap> SkippedNsrs(NsrCoverage& file, bool numbers_every_record, long long before,
                                long long after);

}  // namespace pontalis
