#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/Bytes.h"
#include "records/RecordLayout.h"
#include "records/RecordSplitter.h"

namespace vexor::records {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Collector : RecordSink {
  std::vector<Bytes> records;
  std::vector<std::string> dropped;
  void OnRecord(std::span<const std::uint8_t> record) override {
    records.emplace_back(record.begin(), record.end());
  }
  void OnDropped(std::string_view reason) override { dropped.emplace_back(reason); }
};

// A record of `size` bytes whose bytes all differ from their neighbours and
// whose first 4 bytes are never all zero.
Bytes FixedRecord(std::size_t size, std::uint32_t n) {
  Bytes r(size);
  for (std::size_t i = 0; i < size; ++i) r[i] = static_cast<std::uint8_t>(n * 7 + i + 1);
  r[0] = static_cast<std::uint8_t>(n % 250 + 1);
  return r;
}

Bytes TemplateRecord(std::uint16_t size, std::uint16_t pin, std::uint8_t finger) {
  Bytes r(size);
  WriteU16(r, template_rec::kRecordSize, size);
  WriteU16(r, template_rec::kPin, pin);
  r[template_rec::kFinger] = finger;
  for (std::size_t i = template_rec::kData; i < size; ++i) r[i] = static_cast<std::uint8_t>(i * 3);
  return r;
}

Bytes Stream(const std::vector<Bytes>& records) {
  Bytes s = {0xAA, 0xBB, 0xCC, 0xDD};  // leading bytes, not interpreted
  for (const auto& r : records) s.insert(s.end(), r.begin(), r.end());
  return s;
}

// Feeds the stream in buffers of `chunk` bytes, each in its own exactly sized
// allocation so that a read past the delivered bytes is caught by ASan.
bool FeedInChunks(RecordSplitter& splitter, const Bytes& stream, std::size_t chunk) {
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const Bytes piece(stream.begin() + at, stream.begin() + std::min(stream.size(), at + chunk));
    splitter.Feed(piece);
  }
  return splitter.Finish();
}

TEST(RecordSplitter, DeliversEveryFixedKindWholeAndInOrderAcrossBuffers) {
  for (int kind :
       {kPunches, kUsers, kUserExtensions, kEmployeeChanges, kEmployerChanges, kClockChanges}) {
    for (std::size_t chunk : {std::size_t{1024}, std::size_t{100}, std::size_t{1}}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " chunk " + std::to_string(chunk));
      std::vector<Bytes> records;
      for (std::uint32_t n = 0; n < 100; ++n)
        records.push_back(FixedRecord(FixedRecordSize(kind), n));
      Collector sink;
      RecordSplitter splitter(kind, sink);
      EXPECT_TRUE(FeedInChunks(splitter, Stream(records), chunk));
      EXPECT_EQ(sink.records, records);
      EXPECT_TRUE(sink.dropped.empty());
    }
  }
}

TEST(RecordSplitter, PunchesSplitAtBytes1024And2048AreDeliveredWhole) {
  // 4 + 100 * 21 bytes: byte 1024 falls inside record 49 and byte 2048
  // inside record 98 (numbered from 1).
  std::vector<Bytes> records;
  for (std::uint32_t n = 0; n < 100; ++n) records.push_back(FixedRecord(punch::kSize, n));
  const Bytes stream = Stream(records);
  Collector sink;
  RecordSplitter splitter(kPunches, sink);
  splitter.Feed(std::span(stream).first(1024));
  EXPECT_EQ(sink.records.size(), 48u);
  splitter.Feed(std::span(stream).subspan(1024, 1024));
  ASSERT_EQ(sink.records.size(), 97u);
  EXPECT_EQ(sink.records[48], records[48]);
  splitter.Feed(std::span(stream).subspan(2048));
  EXPECT_TRUE(splitter.Finish());
  EXPECT_EQ(sink.records, records);
}

TEST(RecordSplitter, RecordEndingAtByte1024IsDeliveredFromItsOwnBuffer) {
  // 4 + 85 * 12 = 1024: the first buffer holds whole records only.
  std::vector<Bytes> records;
  for (std::uint32_t n = 0; n < 90; ++n) records.push_back(FixedRecord(clock_change::kSize, n));
  const Bytes stream = Stream(records);
  Collector sink;
  RecordSplitter splitter(kClockChanges, sink);
  splitter.Feed(std::span(stream).first(1024));
  EXPECT_EQ(sink.records.size(), 85u);
  splitter.Feed(std::span(stream).subspan(1024));
  EXPECT_TRUE(splitter.Finish());
  EXPECT_EQ(sink.records, records);
}

// A punch stamped 2000-01-01 00:00:00 begins with four zero bytes. Wherever it stands, it is a
// record like any other: only zero bytes up to the end of the delivered data are padding.
TEST(RecordSplitter, RecordsStampedWithTimeZeroAreDeliveredWherever) {
  const struct {
    const char* name;
    std::size_t zero_at;  // index of the record whose time is 0
    std::size_t count;
  } cases[] = {
      {"first", 0, 60},
      {"middle", 30, 60},
      {"last", 59, 60},
      {"across the first buffer edge", 48, 60},  // bytes 1012..1032 of the stream
      {"only record", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> records;
    for (std::uint32_t n = 0; n < c.count; ++n) records.push_back(FixedRecord(punch::kSize, n));
    auto& zero = records[c.zero_at];
    std::fill_n(zero.begin(), 4, std::uint8_t{0});
    // The rest of the record may be zero too, up to its NSR.
    for (std::size_t i = 8; i < zero.size(); ++i) zero[i] = 0;
    Bytes stream = Stream(records);
    for (std::size_t chunk : {std::size_t{1024}, std::size_t{7}}) {
      Collector sink;
      RecordSplitter splitter(kPunches, sink);
      EXPECT_TRUE(FeedInChunks(splitter, stream, chunk)) << chunk;
      EXPECT_EQ(sink.records, records) << chunk;
    }
  }
}

// Zero bytes held back at the end of one buffer turn out to be records when the next buffer
// brings data: the data never resume out of step.
TEST(RecordSplitter, ZeroBytesBeforeMoreDataAreRecordsNotTheEnd) {
  std::vector<Bytes> records;
  for (std::uint32_t n = 0; n < 60; ++n) records.push_back(FixedRecord(punch::kSize, n));
  // Record 48 spans the buffer edge; its bytes up to the edge are all zero.
  std::fill(records[48].begin(), records[48].begin() + 12, std::uint8_t{0});
  // Record 47 ends the first buffer's non-zero bytes only if it is zero too.
  std::fill(records[47].begin(), records[47].end(), std::uint8_t{0});
  const Bytes stream = Stream(records);
  Collector sink;
  RecordSplitter splitter(kPunches, sink);
  EXPECT_TRUE(FeedInChunks(splitter, stream, 1024));
  EXPECT_EQ(sink.records, records);
}

TEST(RecordSplitter, OnlyTheFirst1024BytesOfABufferCount) {
  std::vector<Bytes> records;
  for (std::uint32_t n = 0; n < 60; ++n) records.push_back(FixedRecord(punch::kSize, n));
  const Bytes stream = Stream(records);  // 1264 bytes in one oversized buffer
  Collector sink;
  RecordSplitter splitter(kPunches, sink);
  splitter.Feed(stream);
  EXPECT_EQ(sink.records.size(), 48u);
  EXPECT_FALSE(splitter.Finish());  // record 49 was cut at byte 1024
  EXPECT_EQ(sink.dropped.size(), 1u);
}

TEST(RecordSplitter, EveryTruncationDeliversOnlyWholeRecordsAndReportsTheCut) {
  for (int kind : {kPunches, kEmployerChanges, kTemplates}) {
    std::vector<Bytes> records;
    for (std::uint16_t n = 0; n < 8; ++n) {
      records.push_back(kind == kTemplates
                            ? TemplateRecord(static_cast<std::uint16_t>(6 + n * 70), n, 1)
                            : FixedRecord(FixedRecordSize(kind), n));
    }
    const Bytes stream = Stream(records);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " cut " + std::to_string(cut));
      const Bytes truncated(stream.begin(), stream.begin() + cut);
      std::size_t whole = 0;
      std::size_t end = kStreamPrefix;
      while (whole < records.size() && end + records[whole].size() <= cut)
        end += records[whole++].size();
      Collector sink;
      RecordSplitter splitter(kind, sink);
      const bool clean = FeedInChunks(splitter, truncated, 1024);
      EXPECT_EQ(clean, cut <= kStreamPrefix || end == cut);
      ASSERT_EQ(sink.records.size(), whole);
      for (std::size_t i = 0; i < whole; ++i) EXPECT_EQ(sink.records[i], records[i]);
    }
  }
}

TEST(RecordSplitter, TemplateSizeFieldSplitAtLastByteOfABuffer) {
  // Records of 510 + 509 bytes put the third record's size field at 1023.
  std::vector<Bytes> records = {TemplateRecord(510, 1, 0), TemplateRecord(509, 2, 1),
                                TemplateRecord(300, 3, 9), TemplateRecord(6, 4, 2)};
  const Bytes stream = Stream(records);
  ASSERT_EQ(kStreamPrefix + 510 + 509, 1023u);
  Collector sink;
  RecordSplitter splitter(kTemplates, sink);
  EXPECT_TRUE(FeedInChunks(splitter, stream, 1024));
  EXPECT_EQ(sink.records, records);
  EXPECT_EQ(sink.records.back().size(),
            template_rec::kHeader);  // a template of size 6 has no bytes
}

TEST(RecordSplitter, OversizeTemplateIsDroppedAndTheStreamStaysInStep) {
  for (std::size_t chunk : {std::size_t{1024}, std::size_t{7}}) {
    SCOPED_TRACE(chunk);
    const std::vector<Bytes> records = {TemplateRecord(100, 1, 0), TemplateRecord(611, 2, 0),
                                        TemplateRecord(1500, 3, 0), TemplateRecord(610, 4, 0)};
    Collector sink;
    RecordSplitter splitter(kTemplates, sink);
    EXPECT_TRUE(FeedInChunks(splitter, Stream(records), chunk));
    EXPECT_EQ(sink.records, (std::vector<Bytes>{records[0], records[3]}));
    EXPECT_EQ(splitter.dropped(), 2u);
    EXPECT_EQ(sink.dropped.size(), 2u);
  }
}

TEST(RecordSplitter, TemplateSizeBelowHeaderGivesUpTheStream) {
  Bytes bad = TemplateRecord(40, 2, 0);
  WriteU16(bad, template_rec::kRecordSize, 3);
  const std::vector<Bytes> records = {TemplateRecord(40, 1, 0), bad, TemplateRecord(40, 3, 0)};
  Collector sink;
  RecordSplitter splitter(kTemplates, sink);
  EXPECT_FALSE(FeedInChunks(splitter, Stream(records), 1024));
  EXPECT_EQ(sink.records, (std::vector<Bytes>{records[0]}));
  EXPECT_FALSE(sink.dropped.empty());
}

TEST(RecordSplitter, TemplateSizeZeroEndsTheDataOnlyWhenNothingFollows) {
  Bytes stream = Stream({TemplateRecord(40, 1, 0)});
  stream.resize(stream.size() + 2, 0);  // a size field of 0
  {
    Collector sink;
    RecordSplitter splitter(kTemplates, sink);
    splitter.Feed(stream);
    EXPECT_TRUE(splitter.Finish());
    EXPECT_EQ(sink.records.size(), 1u);
  }
  stream.push_back(0x30);  // data after a size of 0: the stream is broken, not ended
  Collector sink;
  RecordSplitter splitter(kTemplates, sink);
  splitter.Feed(stream);
  EXPECT_FALSE(splitter.Finish());
  EXPECT_EQ(sink.records.size(), 1u);
}

TEST(RecordSplitter, ZeroPaddingAfterTheLastRecordIsNotAnIncompleteRecord) {
  Bytes stream = Stream({FixedRecord(punch::kSize, 1)});
  stream.resize(stream.size() + 3, 0);
  Collector sink;
  RecordSplitter splitter(kPunches, sink);
  splitter.Feed(stream);
  EXPECT_TRUE(splitter.Finish());
  EXPECT_EQ(sink.records.size(), 1u);
}

}  // namespace
}  // namespace vexor::records
