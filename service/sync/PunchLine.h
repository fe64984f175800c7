#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "sync/TConfigCorte.h"

namespace pontalis {

// One punch as it goes into REP_MOVIMENTACAO.
struct PunchRecord {
  std::string nsr;        // as cut: 9 digits with leading zeros
  std::string date_text;  // DD/MM/YYYY
  std::string time_text;  // HH:MM
  std::string pis;        // PIS cut, or the CPF of a Portaria 671 record
  bool pis_is_cpf = false;
};

// The forms in which an iDClass clock writes a punch.
enum class IdClassLineForm {
  kOther,  // header, type 2, 4 or 5 record, trailer, blank line, ...
  // NSR 1-9, "3" in 10, date DDMMYYYY 11-18, time HHMM 19-22, PIS 23-34.
  kPortaria1510,
  // NSR 1-9, "3" in 10, "AAAA-MM-ddThh:mm:00" and a UTC offset "±hhmm" in
  // 11-34, the employee's CPF in 35-46 (the CPF and a blank, or "0" and the
  // CPF), CRC-16 in 47-50.
  kPortaria671,
};

// Whether the lines of this model are recognised by their form: the models
// served by the iDClass driver, which saves the clock's own AFD answer.
bool RecognizesLineForm(const std::string& modelo);

IdClassLineForm RecognizeIdClassLine(const std::string& line);

// The fields of a line cut at the positions of `cfg`.
PunchRecord CutWithLayout(const std::string& line, const TConfigCorte& cfg);

// The fields of a Portaria 671 punch record. The date and time are the
// clock's local ones as written; the UTC offset is not applied. The record
// carries no PIS: the CPF's 11 digits take its place.
PunchRecord CutPortaria671(const std::string& line);

// Why a cut punch cannot be stored; empty when it can. The NSR must be nine
// digits, the date any calendar date (years 1 to 9999), the time
// 00:00 to 23:59, the PIS only digits once its blanks are trimmed (or
// empty), the CPF of a Portaria 671 record eleven digits.
std::string PunchContentError(const PunchRecord& punch);

// Whether a stored punch's date deserves the operator's look ("data
// suspeita"): a date before 2000 (a clock whose battery failed), or a date
// and time more than a day after `server_now` (the server's local time).
// Such punches are legal records and are stored all the same.
bool IsSuspectDate(const std::string& date_text, int hour, int minute, const std::tm& server_now);

// Lines longer than this are no punch lines, whatever they hold.
inline constexpr std::size_t kMaxPunchLineBytes = 512;

// Why a line (without its CR LF) cannot be a punch line: too long, or bytes
// outside printable ASCII; empty when it can.
std::string LineTextError(const std::string& line);

// The text with every byte outside printable ASCII shown as "?", cut to
// `limit` bytes: for log lines about untrusted input.
std::string Printable(const std::string& text, std::size_t limit = 40);

}  // namespace pontalis
