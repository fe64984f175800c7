#pragma once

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
  std::string serial = "00014003750000001";  // clock's manufacture number, 17 digits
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
