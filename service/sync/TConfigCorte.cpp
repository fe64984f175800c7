/*
 * Describes where the fields of a punch line stand and reads them. It picks a layout per model,
 * cuts 1-based fields that stop at the line's end, rebuilds the date and time as DD/MM/YYYY and
 * HH:MM texts, and checks those texts against the calendar. IsType3Line joins these steps into the
 * import's line check.
 */
#include "sync/TConfigCorte.h"

#include <algorithm>

namespace pontalis {

namespace {

constexpr int kTypePosition = 10;  // 1-based position of the record type

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Number(const std::string& digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

std::string ToUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

TConfigCorte LayoutForModel(const std::string& modelo) {
  TConfigCorte cfg;
  cfg.Modelo = modelo;
  // The model is compared in upper case here, but IsType3Line compares it exactly. So "idclass"
  // gets the iDClass layout but the date-and-time line check.
  if (ToUpper(modelo) == "IDCLASS") {
    cfg.Data_Pos_Inicial = 11;
    cfg.Data_Qtde = 8;
    cfg.Hora_Pos_Inicial = 19;
    cfg.Hora_Qtde = 4;
    cfg.Nsr_Pos_Inicial = 1;
    cfg.Nsr_Qtde = 9;
    cfg.Num_Serie_PosInicial = 24;
    cfg.Num_Serie_Qtde = 11;
  } else {
    cfg.Data_Pos_Inicial = 13;
    cfg.Data_Qtde = 8;
    cfg.Hora_Pos_Inicial = 22;
    cfg.Hora_Qtde = 4;
    cfg.Nsr_Pos_Inicial = 1;
    cfg.Nsr_Qtde = 9;
    cfg.Num_Serie_PosInicial = 27;
    cfg.Num_Serie_Qtde = 11;
  }
  return cfg;
}

std::size_t LayoutLength(const TConfigCorte& cfg) {
  // A field with a zero position or length adds nothing. The IDCLASS layout ends with the PIS at
  // 24 + 11 - 1 = 34, and the other layout ends at 37.
  const auto end = [](int pos, int qtde) {
    return qtde > 0 && pos > 0 ? static_cast<std::size_t>(pos + qtde - 1) : std::size_t{0};
  };
  return std::max({end(cfg.Data_Pos_Inicial, cfg.Data_Qtde),
                   end(cfg.Hora_Pos_Inicial, cfg.Hora_Qtde), end(cfg.Nsr_Pos_Inicial, cfg.Nsr_Qtde),
                   end(cfg.Num_Serie_PosInicial, cfg.Num_Serie_Qtde)});
}

std::string Cut(const std::string& line, int pos, int qtde) {
  if (qtde <= 0) return {};
  // A position below 1 cuts from the first character, and substr stops at the line's end, so a
  // short line gives a shorter or empty cut.
  const std::size_t first = pos < 1 ? 0 : static_cast<std::size_t>(pos - 1);
  if (first >= line.size()) return {};
  return line.substr(first, static_cast<std::size_t>(qtde));
}

std::string DateText(const std::string& line, const TConfigCorte& cfg) {
  const std::string date = Cut(line, cfg.Data_Pos_Inicial, cfg.Data_Qtde);
  // A date cut short yields malformed text, which ParseDateText then refuses.
  return Cut(date, 1, 2) + "/" + Cut(date, 3, 2) + "/" + Cut(date, 5, 4);
}

std::string TimeText(const std::string& line, const TConfigCorte& cfg) {
  const std::string time = Cut(line, cfg.Hora_Pos_Inicial, cfg.Hora_Qtde);
  return Cut(time, 1, 2) + ":" + Cut(time, 3, 2);
}

bool ParseDateText(const std::string& text, CivilDate* date) {
  // DD/MM/YYYY
  if (text.size() != 10 || text[2] != '/' || text[5] != '/') return false;
  const std::string day = text.substr(0, 2), month = text.substr(3, 2), year = text.substr(6, 4);
  if (!AllDigits(day) || !AllDigits(month) || !AllDigits(year)) return false;
  CivilDate parsed{Number(year), Number(month), Number(day)};
  // Four digits cap the year at 9999, and year 0 is refused. The month is checked before
  // DaysInMonth indexes its table.
  if (parsed.year < 1 || parsed.month < 1 || parsed.month > 12) return false;
  if (parsed.day < 1 || parsed.day > DaysInMonth(parsed.year, parsed.month)) return false;
  if (date != nullptr) *date = parsed;
  return true;
}

bool ParseTimeText(const std::string& text, HourMinute* time) {
  // HH:MM
  if (text.size() != 5 || text[2] != ':') return false;
  const std::string hour = text.substr(0, 2), minute = text.substr(3, 2);
  if (!AllDigits(hour) || !AllDigits(minute)) return false;
  HourMinute parsed{Number(hour), Number(minute)};
  if (parsed.hour > 23 || parsed.minute > 59) return false;
  if (time != nullptr) *time = parsed;
  return true;
}

bool IsType3Line(const std::string& line, const std::string& modelo, const TConfigCorte& cfg) {
  // For "IDCLASS" only the record type decides. For other models a line is a punch when its date
  // and time cuts read as a real date and time.
  if (modelo == "IDCLASS") return Cut(line, kTypePosition, 1) == "3";
  return ParseDateText(DateText(line, cfg), nullptr) && ParseTimeText(TimeText(line, cfg), nullptr);
}

}  // namespace pontalis
