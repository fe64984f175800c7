/*
 * Cuts and checks single punch lines from clock files. It tells an iDClass Portaria 1510 record
 * from a Portaria 671 one by its separators and cuts either form into a PunchRecord with the same
 * DD/MM/YYYY and HH:MM texts, using Cut and the date parsers of TConfigCorte. It then judges the
 * record's content, its date against the server clock, and the raw line's bytes.
 */
#include "sync/PunchLine.h"

namespace pontalis {

namespace {

// 1-based positions shared by both iDClass forms.
constexpr int kNsrPosition = 1;
constexpr int kNsrLength = 9;
constexpr int kTypePosition = 10;

// Portaria 671 punch record, 1-based positions.
constexpr int k671YearPosition = 11;    // AAAA
constexpr int k671MonthPosition = 16;   // MM
constexpr int k671DayPosition = 19;     // dd
constexpr int k671HourPosition = 22;    // hh
constexpr int k671MinutePosition = 25;  // mm
constexpr int k671OffsetPosition = 30;  // +hhmm or -hhmm
constexpr int k671CpfPosition = 35;
constexpr int k671CpfFieldLength = 12;
constexpr std::size_t k671MinimumLength = 46;  // up to the CPF field
constexpr std::size_t kCpfLength = 11;

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Dates before this year are stored, but flagged: a clock whose battery
// failed stamps such dates.
constexpr int kFirstUnsuspectedYear = 2000;
constexpr long long kMinutesPerDay = 24 * 60;

// Days from 1 January 1970 to a calendar date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day ends a year. An era is a 400-year cycle of 146097 days, and 719468 is the day count from 1
  // March of year 0 to 1 January 1970.
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

long long MinutesFromCivil(int year, int month, int day, int hour, int minute) {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
             kMinutesPerDay +
         hour * 60 + minute;
}

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool IsPrintableAscii(char c) { return c >= 0x20 && c <= 0x7E; }

// Returns '\0' past the line's end, so a check at a position beyond a short line fails instead of
// reading out of range.
char At(const std::string& line, int pos) {
  return static_cast<std::size_t>(pos) <= line.size() ? line[static_cast<std::size_t>(pos - 1)]
                                                      : '\0';
}

}  // namespace

bool RecognizesLineForm(const std::string& modelo) {
  return modelo == "IDCLASS" || modelo == "IDCLASS671";
}

IdClassLineForm RecognizeIdClassLine(const std::string& line) {
  if (At(line, kTypePosition) != '3') return IdClassLineForm::kOther;
  // Only the separators and the offset sign are looked at, not the digits. Any other type-3 line
  // is taken as the Portaria 1510 form, and its fields are judged later by PunchContentError.
  const bool iso_date_time =
      line.size() >= k671MinimumLength && At(line, 15) == '-' && At(line, 18) == '-' &&
      At(line, 21) == 'T' && At(line, 24) == ':' &&
      (At(line, k671OffsetPosition) == '+' || At(line, k671OffsetPosition) == '-');
  return iso_date_time ? IdClassLineForm::kPortaria671 : IdClassLineForm::kPortaria1510;
}

PunchRecord CutWithLayout(const std::string& line, const TConfigCorte& cfg) {
  return PunchRecord{Cut(line, cfg.Nsr_Pos_Inicial, cfg.Nsr_Qtde), DateText(line, cfg),
                     TimeText(line, cfg), Cut(line, cfg.Num_Serie_PosInicial, cfg.Num_Serie_Qtde)};
}

PunchRecord CutPortaria671(const std::string& line) {
  PunchRecord punch;
  punch.nsr = Cut(line, kNsrPosition, kNsrLength);
  punch.date_text = Cut(line, k671DayPosition, 2) + "/" + Cut(line, k671MonthPosition, 2) + "/" +
                    Cut(line, k671YearPosition, 4);
  punch.time_text = Cut(line, k671HourPosition, 2) + ":" + Cut(line, k671MinutePosition, 2);
  // The 12-character field holds the CPF followed by a blank, or "0" followed
  // by the CPF.
  const std::string field = Cut(line, k671CpfPosition, k671CpfFieldLength);
  // The blank test comes first, so a CPF whose own first digit is 0 and which is followed by the
  // blank is not shifted by one. A field cut short by the line's end matches neither test, is kept
  // as it is, and then fails the eleven-digit CPF check.
  if (field.size() == k671CpfFieldLength && field.back() == ' ') {
    punch.pis = field.substr(0, kCpfLength);
  } else if (field.size() == k671CpfFieldLength && field.front() == '0') {
    punch.pis = field.substr(1);
  } else {
    punch.pis = field;
  }
  punch.pis_is_cpf = true;
  return punch;
}

std::string PunchContentError(const PunchRecord& punch) {
  // The checks follow the order of the fields, and only the first failure is reported. Each quoted
  // value goes through Printable, since it comes from the file.
  if (punch.nsr.size() != kNsrLength || !AllDigits(punch.nsr)) {
    return "NSR inválido: '" + Printable(punch.nsr) + "'";
  }
  CivilDate date;
  if (!ParseDateText(punch.date_text, &date)) {
    return "data inválida: '" + Printable(punch.date_text) + "' não é uma data do calendário";
  }
  if (!ParseTimeText(punch.time_text, nullptr)) {
    return "hora inválida: '" + Printable(punch.time_text) + "' não é uma hora do dia";
  }
  if (punch.pis_is_cpf) {
    if (punch.pis.size() != kCpfLength || !AllDigits(punch.pis)) {
      return "CPF inválido: '" + Printable(punch.pis) + "'";
    }
  } else {
    // Only spaces are trimmed, so an all-blank PIS trims to empty and is accepted.
    const std::string pis = TrimBlanks(punch.pis);
    if (!pis.empty() && !AllDigits(pis)) return "PIS inválido: '" + Printable(punch.pis) + "'";
  }
  return {};
}

bool IsSuspectDate(const std::string& date_text, int hour, int minute, const std::tm& server_now) {
  CivilDate date;
  // An unreadable date is not called suspect here, because PunchContentError already refuses it.
  if (!ParseDateText(date_text, &date)) return false;
  if (date.year < kFirstUnsuspectedYear) return true;
  const long long punch = MinutesFromCivil(date.year, date.month, date.day, hour, minute);
  const long long now = MinutesFromCivil(server_now.tm_year + 1900, server_now.tm_mon + 1,
                                         server_now.tm_mday, server_now.tm_hour, server_now.tm_min);
  // Both sides count minutes from 1970, so the comparison crosses month and year ends. With the
  // server at 10:00, a punch at 10:00 the next day is exactly 1440 minutes ahead and passes, while
  // one at 10:01 is flagged.
  return punch > now + kMinutesPerDay;
}

std::string LineTextError(const std::string& line) {
  if (line.size() > kMaxPunchLineBytes) {
    return "linha com mais de " + std::to_string(kMaxPunchLineBytes) + " bytes";
  }
  for (const char c : line) {
    if (!IsPrintableAscii(c)) return "linha com caracteres não imprimíveis";
  }
  return {};
}

std::string Printable(const std::string& text, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    out.push_back(IsPrintableAscii(text[i]) ? text[i] : '?');
  }
  if (text.size() > limit) out += "...";
  return out;
}

}  // namespace pontalis
