#include "AfdLayout.h"

#include <cstdio>

namespace idsim {
namespace {

std::string Digits(std::uint64_t value, int width) {
  char buf[32];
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
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return crc;
}

std::string PunchLine1510(const AfdRecord& r) {
  return Digits(r.nsr, 9) + "3" + Date(r.when) + Time(r.when) + Digits(r.pis, 12);
}

std::string PunchLine671(const AfdRecord& r, const std::string& utc_offset) {
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:00", r.when.year, r.when.month,
                r.when.day, r.when.hour, r.when.minute);
  std::string line = Digits(r.nsr, 9) + "3" + when + Field(utc_offset, 5) + Digits(r.cpf, 12);
  char crc[8];
  std::snprintf(crc, sizeof crc, "%04X", Crc16Kermit(line));
  return line + crc;
}

std::string BuildAfd(const std::vector<AfdRecord>& records, std::uint64_t initial_nsr,
                     const Employer& employer, const DateTime& generated, bool portaria671,
                     const std::string& utc_offset) {
  const std::string crlf = "\r\n";
  std::vector<const AfdRecord*> chosen;
  for (const auto& r : records)
    if (r.nsr >= initial_nsr) chosen.push_back(&r);
  DateTime first = chosen.empty() ? generated : chosen.front()->when;
  DateTime last = chosen.empty() ? generated : chosen.back()->when;

  // Header (type 1): employer, clock number, period, generation time.
  std::string out = "000000000" + std::string("1") + "1" + DigitField(employer.cnpj, 14) +
                    DigitField(employer.cei, 12) + Field(employer.razao_social, 150) +
                    DigitField(employer.serial, 17) + Date(first) + Date(last) + Date(generated) +
                    Time(generated) + crlf;
  std::uint64_t counts[4] = {0, 0, 0, 0};  // types 2, 3, 4, 5
  for (const AfdRecord* r : chosen) {
    const std::string head = Digits(r->nsr, 9) + std::string(1, r->type);
    switch (r->type) {
      case '2':
        out += head + Date(r->when) + Time(r->when) + "1" + DigitField(employer.cnpj, 14) +
               DigitField(employer.cei, 12) + Field(employer.razao_social, 150) +
               Field(employer.local, 100);
        ++counts[0];
        break;
      case '3':
        out += portaria671 ? PunchLine671(*r, utc_offset) : PunchLine1510(*r);
        ++counts[1];
        break;
      case '4':
        out += head + Date(r->when) + Time(r->when) + Date(r->adjusted) + Time(r->adjusted);
        ++counts[2];
        break;
      default:
        out += head + Date(r->when) + Time(r->when) + std::string(1, r->operation) +
               Digits(r->pis, 12) + Field(r->name, 52);
        ++counts[3];
        break;
    }
    out += crlf;
  }
  // Trailer: how many records of types 2, 3, 4 and 5, then "9".
  out += "999999999" + Digits(counts[0], 9) + Digits(counts[1], 9) + Digits(counts[2], 9) +
         Digits(counts[3], 9) + "9" + crlf;
  return out;
}

}  // namespace idsim
