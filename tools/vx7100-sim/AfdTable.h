// One AFD table of fixed-size records kept in NSR order, stored back to back
// so that a batch is a copy of one contiguous range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vxsim {

class AfdTable {
 public:
  AfdTable(size_t record_size, size_t nsr_offset);

  // Adds a record of record_size bytes; a record whose NSR is below the last
  // one is inserted at its place.
  void Add(std::span<const uint8_t> record);

  // Appends the records with NSR >= from, at most limit of them, to out;
  // returns how many were appended.
  size_t AppendFrom(uint32_t from, size_t limit, std::vector<uint8_t>& out) const;

  size_t Count() const { return nsrs_.size(); }
  size_t RecordSize() const { return record_size_; }
  std::span<const uint8_t> Record(size_t index) const;

 private:
  size_t record_size_;
  size_t nsr_offset_;
  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> nsrs_;
};

}  // namespace vxsim
