// Cuts the byte stream of a batch transfer into device records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "records/RecordLayout.h"

namespace vexor::records {

// Receives the records of one transfer, in stream order.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // `record` holds exactly one record; it stays valid until the call returns.
  virtual void OnRecord(std::span<const std::uint8_t> record) = 0;
  // A record or the rest of the stream could not be handed on.
  virtual void OnDropped(std::string_view reason) = 0;
};

// The stream is 4 leading bytes, then the records back to back, delivered in
// data buffers of which only the first 1024 bytes count. A record, and a
// template's size field, may be split between buffers. The data end where
// the bytes that arrived end: zero bytes at a record's start are the end
// only when every byte delivered after them is zero too (a record stamped
// with time 0 begins with four zero bytes). Only the bytes that arrived are
// read; nothing is allocated per record.
class RecordSplitter {
 public:
  RecordSplitter(int kind, RecordSink& sink);

  // One data buffer: the bytes the clock delivered in it.
  void Feed(std::span<const std::uint8_t> buffer);

  // The transfer has ended. True when it left nothing behind: no record cut
  // off by the end of the stream and no size that broke the stream apart.
  bool Finish();

  std::size_t delivered() const { return delivered_; }
  std::size_t dropped() const { return dropped_; }

 private:
  // Size of the record starting at `head`, which holds at least the size
  // field; 0 ends the buffer's data.
  std::size_t RecordSizeAt(const std::uint8_t* head) const;
  // Counts and reports a template too large for the record buffer.
  void Oversize(std::size_t size);
  void Corrupt(std::size_t size);
  void Deliver(const std::uint8_t* bytes, std::size_t size);
  // Completes the carried record with the front of `data`; true when the
  // rest of the buffer may be parsed.
  bool CompleteCarry(std::span<const std::uint8_t> data, std::size_t& pos);
  // Hands on as records the zero bytes held back, now that data follow them;
  // false when they cannot be records (a template size of 0).
  bool ResumeAfterZeros();

  const int kind_;
  const std::size_t fixed_size_;  // 0 for templates
  RecordSink& sink_;
  std::size_t prefix_left_ = kStreamPrefix;
  std::size_t skip_left_ = 0;   // bytes of a dropped template still to pass over
  std::size_t zeros_held_ = 0;  // zero bytes at a record start, up to the last byte delivered
  bool corrupt_ = false;
  std::size_t delivered_ = 0;
  std::size_t dropped_ = 0;
  std::size_t carry_len_ = 0;
  std::size_t last_record_size_ = 0;
  std::array<std::uint8_t, kCarryBufferSize> carry_{};
  std::array<std::uint8_t, kRecordBufferSize> record_{};
};

}  // namespace vexor::records
