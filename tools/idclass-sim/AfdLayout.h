#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace idsim {

struct DateTime {
  int year = 2024, month = 1, day = 1, hour = 0, minute = 0;
};

// One record the clock keeps, of AFD type 2, 3, 4 or 5.
struct AfdRecord {
  std::uint64_t nsr = 0;
  char type = '3';
  DateTime when;
  std::uint64_t pis = 0;  // type 3 and 5
  std::uint64_t cpf = 0;  // type 3 in the Portaria 671 layout
  char operation = 'I';   // type 5: I(nclusão), A(lteração), E(xclusão)
  std::string name;       // type 5
  DateTime adjusted;      // type 4: the time set
};

struct Employer {
  std::string cnpj = "11222333000181";
  std::string cei = "";
  std::string razao_social = "EMPRESA DEMONSTRACAO LTDA";
  std::string local = "MATRIZ";
  // The clock's manufacture number: header positions 188-204, 17 characters
  // (a shorter text is padded with zeros in front, a longer one cut).
  std::string serial = "00014003750000001";
};

// One record, or a run of punches made up on the fly: with run > 1 the entry
// stands for `run` type-3 records whose NSR, PIS and CPF (when not 0) count
// up by one from the record's, each a minute after the one before.
struct AfdEntry {
  AfdRecord record;
  std::uint64_t run = 1;

  std::uint64_t LastNsr() const { return record.nsr + run - 1; }
  // The i-th record of the entry (0 <= i < run).
  AfdRecord At(std::uint64_t i) const;
};

// Writes the AFD text of BuildAfd piece by piece, so an answer of millions
// of records never has to be held whole. The entries are in NSR order.
class AfdWriter {
 public:
  AfdWriter(std::vector<AfdEntry> entries, std::uint64_t initial_nsr, Employer employer,
            DateTime generated, bool portaria671, std::string utc_offset);

  // Appends the next lines, about `budget` bytes of them, to `out`; false
  // once the whole text was written (then nothing is appended).
  bool Next(std::string& out, size_t budget);

 private:
  enum class Stage { kHeader, kRecords, kTrailer, kDone };
  std::string Line(const AfdRecord& record);

  std::vector<AfdEntry> entries_;
  std::uint64_t initial_nsr_;
  Employer employer_;
  DateTime generated_;
  bool portaria671_;
  std::string utc_offset_;
  Stage stage_ = Stage::kHeader;
  size_t entry_ = 0;                        // entry being written
  std::uint64_t offset_ = 0;                // next record within that entry
  std::uint64_t counts_[4] = {0, 0, 0, 0};  // types 2, 3, 4, 5
};

// The AFD text: header, every record with NSR >= initial_nsr, trailer, each
// line ended by CR LF. Portaria 1510 layout; with portaria671 the punch
// records take the Portaria 671 form (NSR 1-9, "3" in 10, date-time with UTC
// offset in 11-34, CPF in 35-46, CRC-16 in 47-50), the others keep theirs.
std::string BuildAfd(const std::vector<AfdRecord>& records, std::uint64_t initial_nsr,
                     const Employer& employer, const DateTime& generated, bool portaria671,
                     const std::string& utc_offset);

// One punch line in each layout (without line end).
std::string PunchLine1510(const AfdRecord& record);
std::string PunchLine671(const AfdRecord& record, const std::string& utc_offset);

// CRC-16/KERMIT (polynomial 0x1021 reflected, initial value 0) of the text.
std::uint16_t Crc16Kermit(const std::string& text);

}  // namespace idsim
