#include "records/RecordSplitter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "records/Bytes.h"

namespace vexor::records {
namespace {

bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Bytes needed at a record's start before its size is known.
constexpr std::size_t kSizeFieldWidth = 2;

}  // namespace

RecordSplitter::RecordSplitter(int kind, RecordSink& sink)
    : kind_(kind), fixed_size_(FixedRecordSize(kind)), sink_(sink) {}

std::size_t RecordSplitter::RecordSizeAt(const std::uint8_t* head) const {
  if (fixed_size_ != 0) return fixed_size_;
  return ReadU16(std::span<const std::uint8_t>(head, kSizeFieldWidth), template_rec::kRecordSize);
}

void RecordSplitter::Oversize(std::size_t size) {
  ++dropped_;
  char reason[160];
  std::snprintf(reason, sizeof reason,
                "Registro de digital de %zu bytes descartado: excede o buffer de registro de %zu "
                "bytes.",
                size, kRecordBufferSize);
  sink_.OnDropped(reason);
}

void RecordSplitter::Corrupt(std::size_t size) {
  corrupt_ = true;
  ++dropped_;
  char reason[160];
  std::snprintf(reason, sizeof reason,
                "Registro de digital com tamanho inválido (%zu bytes): restante do lote "
                "descartado.",
                size);
  sink_.OnDropped(reason);
}

void RecordSplitter::Deliver(const std::uint8_t* bytes, std::size_t size) {
  // The record buffer stays zero-filled beyond the record it holds.
  std::fill_n(record_.begin(), last_record_size_, std::uint8_t{0});
  std::memcpy(record_.data(), bytes, size);
  last_record_size_ = size;
  ++delivered_;
  sink_.OnRecord(std::span<const std::uint8_t>(record_.data(), size));
}

bool RecordSplitter::CompleteCarry(std::span<const std::uint8_t> data, std::size_t& pos) {
  auto take = [&](std::size_t want) {
    const std::size_t n = std::min(want, data.size() - pos);
    std::memcpy(carry_.data() + carry_len_, data.data() + pos, n);
    carry_len_ += n;
    pos += n;
  };
  if (fixed_size_ == 0 && carry_len_ < kSizeFieldWidth) {
    take(kSizeFieldWidth - carry_len_);
    if (carry_len_ < kSizeFieldWidth) return false;
  }
  const std::size_t size = RecordSizeAt(carry_.data());
  if (fixed_size_ == 0) {
    if (size < template_rec::kHeader) {
      carry_len_ = 0;
      Corrupt(size);
      return false;
    }
    if (size > kRecordBufferSize) {
      Oversize(size);
      skip_left_ = size - carry_len_;
      carry_len_ = 0;
      const std::size_t n = std::min(skip_left_, data.size() - pos);
      pos += n;
      skip_left_ -= n;
      return skip_left_ == 0;
    }
  }
  take(size - carry_len_);
  if (carry_len_ < size) return false;
  carry_len_ = 0;
  // A record completed from the previous buffer is always handed on: the bytes after it show
  // that the data went on.
  Deliver(carry_.data(), size);
  return true;
}

bool RecordSplitter::ResumeAfterZeros() {
  // The zero bytes held back were records after all: the data goes on behind them.
  if (fixed_size_ == 0 && zeros_held_ >= kSizeFieldWidth) {
    zeros_held_ = 0;
    Corrupt(0);
    return false;
  }
  const std::size_t size = fixed_size_ != 0 ? fixed_size_ : kSizeFieldWidth;
  std::fill_n(carry_.begin(), size, std::uint8_t{0});
  for (; zeros_held_ >= size; zeros_held_ -= size) Deliver(carry_.data(), size);
  carry_len_ = zeros_held_;
  zeros_held_ = 0;
  return true;
}

void RecordSplitter::Feed(std::span<const std::uint8_t> buffer) {
  if (corrupt_) return;
  const auto data = buffer.first(std::min(buffer.size(), kDataBufferSize));
  std::size_t pos = std::min(prefix_left_, data.size());
  prefix_left_ -= pos;

  if (skip_left_ > 0) {
    const std::size_t n = std::min(skip_left_, data.size() - pos);
    pos += n;
    skip_left_ -= n;
    if (skip_left_ > 0) return;
  }
  if (zeros_held_ > 0) {
    if (AllZero(data.subspan(pos))) {
      zeros_held_ += data.size() - pos;
      return;
    }
    if (!ResumeAfterZeros()) return;
  }
  if (carry_len_ > 0 && !CompleteCarry(data, pos)) return;

  while (pos < data.size()) {
    const std::uint8_t* head = data.data() + pos;
    const std::size_t remaining = data.size() - pos;
    // Zero bytes up to the end of what arrived may be the padding after the last record, or
    // records stamped with time 0; only the bytes after them can tell, so they are held back.
    if (head[0] == 0 && AllZero(data.subspan(pos))) {
      zeros_held_ = remaining;
      return;
    }
    std::size_t size = fixed_size_;
    if (fixed_size_ == 0) {
      if (remaining < kSizeFieldWidth) break;  // the size field itself is split
      size = RecordSizeAt(head);
      if (size < template_rec::kHeader) {
        Corrupt(size);
        return;
      }
      if (size > kRecordBufferSize) {
        Oversize(size);
        if (remaining >= size) {
          pos += size;
          continue;
        }
        skip_left_ = size - remaining;
        return;
      }
    }
    if (remaining < size) break;
    Deliver(head, size);
    pos += size;
  }
  // What is left starts a record that the next buffer completes.
  const std::size_t rest = data.size() - pos;
  std::memcpy(carry_.data(), data.data() + pos, rest);
  carry_len_ = rest;
}

bool RecordSplitter::Finish() {
  // Zero bytes held back at the end of the stream are its padding.
  zeros_held_ = 0;
  if (carry_len_ > 0 || skip_left_ > 0) {
    ++dropped_;
    sink_.OnDropped("Lote terminou no meio de um registro; o registro incompleto foi descartado.");
    carry_len_ = 0;
    skip_left_ = 0;
    return false;
  }
  carry_len_ = 0;
  return !corrupt_;
}

}  // namespace vexor::records
