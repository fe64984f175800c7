/*
 * Keeps fixed-size AFD records sorted by NSR. nsrs_ holds each record's NSR and bytes_ the records
 * back to back at the same index, so record i starts at byte i × record_size_. Add inserts into
 * both at one position. AppendFrom binary-searches nsrs_ and copies one contiguous byte range.
 */
#include "AfdTable.h"

#include <algorithm>
#include <stdexcept>

#include "Protocol.h"

namespace vxsim {

AfdTable::AfdTable(size_t record_size, size_t nsr_offset)
    : record_size_(record_size), nsr_offset_(nsr_offset) {}

void AfdTable::Add(std::span<const uint8_t> record) {
  if (record.size() != record_size_) throw std::invalid_argument("AFD record of wrong size");
  const uint32_t nsr = GetU32(&record[nsr_offset_]);
  // upper_bound puts a record after any with an equal NSR, keeping arrival order. With NSRs 1 and
  // 3, adding 2 gives index 1.
  const auto at = std::upper_bound(nsrs_.begin(), nsrs_.end(), nsr);
  const size_t index = static_cast<size_t>(at - nsrs_.begin());
  nsrs_.insert(at, nsr);
  bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(index * record_size_), record.begin(),
                record.end());
}

size_t AfdTable::AppendFrom(uint32_t from, size_t limit, std::vector<uint8_t>& out) const {
  const auto first = std::lower_bound(nsrs_.begin(), nsrs_.end(), from);
  const size_t begin = static_cast<size_t>(first - nsrs_.begin());
  // Never past the end: a from above the last NSR gives begin == size and appends nothing.
  const size_t n = std::min(limit, nsrs_.size() - begin);
  const auto* src = bytes_.data() + begin * record_size_;
  out.insert(out.end(), src, src + n * record_size_);
  return n;
}

std::span<const uint8_t> AfdTable::Record(size_t index) const {
  return {bytes_.data() + index * record_size_, record_size_};
}

}  // namespace vxsim
