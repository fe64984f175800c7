/*
 * Formats the fixed-width lines of an AFD text: the header, the employer, punch, clock-setting and
 * user records, and the trailer. AfdEntry::At expands a run of punches into single records on
 * demand. AfdWriter walks its entries through header, records and trailer stages, appending lines
 * to a caller's string in budget-sized pieces and counting each record type for the trailer.
 * BuildAfd wraps single records in one-record entries and drains a writer with an unlimited budget
 * to get the whole text at once.
 */
#include "AfdLayout.h"

#include <cstdio>
#include <ctime>

namespace idsim {
namespace {

std::string Digits(std::uint64_t value, int width) {
  char buf[32];
  // The width comes from the argument, so Digits(42, 9) gives "000000042"; a value with more
  // digits than the width is not cut.
  std::snprintf(buf, sizeof buf, "%0*llu", width, static_cast<unsigned long long>(value));
  return buf;
}

// Text left-aligned in a field of the given width, blank-padded, cut if longer.
std::string Field(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// Digits right-aligned in a field of the given width, zero-padded.
std::string DigitField(const std::string& digits, size_t width) {
  std::string out = digits.substr(0, width);
  // After the cut out.size() <= width, so the subtraction cannot wrap: DigitField("123", 5) gives
  // "00123".
  out.insert(0, width - out.size(), '0');
  return out;
}

std::string Date(const DateTime& t) {  // DDMMYYYY
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%04d", t.day, t.month, t.year);
  return buf;
}

std::string Time(const DateTime& t) {  // HHMM
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d%02d", t.hour, t.minute);
  return buf;
}

}  // namespace

std::uint16_t Crc16Kermit(const std::string& text) {
  std::uint16_t crc = 0;
  for (unsigned char byte : text) {
    crc ^= byte;
    // Reflected bit loop: shift right, and fold in the polynomial whenever the bit shifted out was
    // 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return crc;
}

std::string PunchLine1510(const AfdRecord& r) {
  // NSR 9 digits, type "3", DDMMYYYY, HHMM and PIS 12 digits make a 34-character line.
  return Digits(r.nsr, 9) + "3" + Date(r.when) + Time(r.when) + Digits(r.pis, 12);
}

std::string PunchLine671(const AfdRecord& r, const std::string& utc_offset) {
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:00", r.when.year, r.when.month,
                r.when.day, r.when.hour, r.when.minute);
  // Seconds are always 00 because DateTime holds none; the offset is blank-padded or cut to 5
  // characters, such as "-0300".
  std::string line = Digits(r.nsr, 9) + "3" + when + Field(utc_offset, 5) + Digits(r.cpf, 12);
  char crc[8];
  // The CRC covers everything before it and is appended as four uppercase hex digits.
  std::snprintf(crc, sizeof crc, "%04X", Crc16Kermit(line));
  return line + crc;
}

AfdRecord AfdEntry::At(std::uint64_t i) const {
  AfdRecord r = record;
  // Index 0 is the stored record as is, without the time conversion below.
  if (i == 0) return r;
  r.nsr += i;
  r.pis += i;
  // A CPF of 0 means none and stays 0 across the whole run.
  if (r.cpf != 0) r.cpf += i;
  std::tm tm{};
  tm.tm_year = record.when.year - 1900;
  tm.tm_mon = record.when.month - 1;
  tm.tm_mday = record.when.day;
  tm.tm_hour = record.when.hour;
  tm.tm_min = record.when.minute;
  // Going through time_t lets the minute step carry into hours, days, months and years: 23:59 on
  // 31 December plus one minute gives 00:00 on 1 January. timegm and gmtime_r both work in UTC, so
  // the host's time zone cannot shift the result.
  const std::time_t t = timegm(&tm) + static_cast<std::time_t>(i) * 60;
  gmtime_r(&t, &tm);
  r.when = DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
  return r;
}

AfdWriter::AfdWriter(std::vector<AfdEntry> entries, std::uint64_t initial_nsr, Employer employer,
                     DateTime generated, bool portaria671, std::string utc_offset)
    : entries_(std::move(entries)),
      initial_nsr_(initial_nsr),
      employer_(std::move(employer)),
      generated_(generated),
      portaria671_(portaria671),
      utc_offset_(std::move(utc_offset)) {
  // Skip what lies before the asked NSR.
  while (entry_ < entries_.size() && entries_[entry_].LastNsr() < initial_nsr_) ++entry_;
  // When initial_nsr_ falls inside a run, writing starts partway through it: for a run of NSR 10
  // to 19 and initial_nsr_ 13, offset_ becomes 3.
  if (entry_ < entries_.size() && entries_[entry_].record.nsr < initial_nsr_)
    offset_ = initial_nsr_ - entries_[entry_].record.nsr;
}

std::string AfdWriter::Line(const AfdRecord& r) {
  const std::string head = Digits(r.nsr, 9) + std::string(1, r.type);
  switch (r.type) {
    case '2':
      // Each case bumps the counter that the trailer reports for its type; any type other than 2,
      // 3 or 4 is written and counted as type 5.
      ++counts_[0];
      return head + Date(r.when) + Time(r.when) + "1" + DigitField(employer_.cnpj, 14) +
             DigitField(employer_.cei, 12) + Field(employer_.razao_social, 150) +
             Field(employer_.local, 100);
    case '3':
      ++counts_[1];
      return portaria671_ ? PunchLine671(r, utc_offset_) : PunchLine1510(r);
    case '4':
      ++counts_[2];
      return head + Date(r.when) + Time(r.when) + Date(r.adjusted) + Time(r.adjusted);
    default:
      ++counts_[3];
      return head + Date(r.when) + Time(r.when) + std::string(1, r.operation) + Digits(r.pis, 12) +
             Field(r.name, 52);
  }
}

// The budget is checked only between lines, so a call can go past it by up to one line.
bool AfdWriter::Next(std::string& out, size_t budget) {
  const std::string crlf = "\r\n";
  const size_t start = out.size();
  while (out.size() - start < budget) {
    switch (stage_) {
      case Stage::kHeader: {
        // Header (type 1): employer, clock number, period, generation time.
        const bool none = entry_ >= entries_.size();
        // With no records at or after initial_nsr_, both period dates fall back to the generation
        // date.
        const DateTime first = none ? generated_ : entries_[entry_].At(offset_).when;
        // The period's end comes from the last record of the last entry, whatever initial_nsr_
        // skipped.
        const DateTime last = none ? generated_ : entries_.back().At(entries_.back().run - 1).when;
        out += "000000000" + std::string("1") + "1" + DigitField(employer_.cnpj, 14) +
               DigitField(employer_.cei, 12) + Field(employer_.razao_social, 150) +
               DigitField(employer_.serial, 17) + Date(first) + Date(last) + Date(generated_) +
               Time(generated_) + crlf;
        stage_ = Stage::kRecords;
        break;
      }
      case Stage::kRecords:
        if (entry_ >= entries_.size()) {
          stage_ = Stage::kTrailer;
          break;
        }
        out += Line(entries_[entry_].At(offset_)) + crlf;
        // Step within the run; when it ends, move to the first record of the next entry.
        if (++offset_ == entries_[entry_].run) {
          ++entry_;
          offset_ = 0;
        }
        break;
      case Stage::kTrailer:
        // Trailer: how many records of types 2, 3, 4 and 5, then "9".
        out += "999999999" + Digits(counts_[0], 9) + Digits(counts_[1], 9) + Digits(counts_[2], 9) +
               Digits(counts_[3], 9) + "9" + crlf;
        stage_ = Stage::kDone;
        break;
      case Stage::kDone:
        // True only if this call appended something, so the call after the trailer returns false
        // with nothing added.
        return out.size() > start;
    }
  }
  return true;
}

std::string BuildAfd(const std::vector<AfdRecord>& records, std::uint64_t initial_nsr,
                     const Employer& employer, const DateTime& generated, bool portaria671,
                     const std::string& utc_offset) {
  std::vector<AfdEntry> entries;
  for (const AfdRecord& r : records) entries.push_back(AfdEntry{r, 1});
  AfdWriter writer(std::move(entries), initial_nsr, employer, generated, portaria671, utc_offset);
  std::string out;
  // With the largest size_t budget the first call writes the whole text, and the second returns
  // false.
  while (writer.Next(out, static_cast<size_t>(-1))) {
  }
  return out;
}

}  // namespace idsim
