#pragma once

#include <cstddef>
#include <string>

namespace pontalis {

// Where the fields of an AFD type-3 line stand. Positions count from 1; a cut
// takes `Qtde` characters from the first position on, fewer (possibly none)
// when the line ends sooner. All zeros until a model has been chosen: then
// every cut is empty and no line passes the line check.
struct TConfigCorte {
  int Data_Pos_Inicial = 0;  // date, written DDMMYYYY
  int Data_Qtde = 0;
  int Hora_Pos_Inicial = 0;  // time of day, written HHMM
  int Hora_Qtde = 0;
  int Nsr_Pos_Inicial = 0;
  int Nsr_Qtde = 0;
  // The names say serial number; the fields hold the employee's PIS cut.
  int Num_Serie_PosInicial = 0;
  int Num_Serie_Qtde = 0;
  std::string Modelo;  // the model string the layout was chosen for

  bool operator==(const TConfigCorte&) const = default;
};

// The layout for a model string: the Portaria 1510 punch record for "IDCLASS"
// in any letter case (NSR 1-9, date 11-18, time 19-22, the last 11 digits of
// the PIS in 24-34); for every other model the layout of the device library's
// "|"-separated lines and of the VX7100-IN driver's fixed lines (NSR 1-9,
// date 13-20, time 22-25, PIS 27-37).
TConfigCorte LayoutForModel(const std::string& modelo);

// The length a line needs to hold every field of `cfg`: the position of the
// last character of its last field. A shorter line was cut off.
std::size_t LayoutLength(const TConfigCorte& cfg);

// Characters `pos` to `pos + qtde - 1` of `line` (1-based), as far as the
// line reaches.
std::string Cut(const std::string& line, int pos, int qtde);

// Calendar date and time of day read back from the texts below.
struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;
};
struct HourMinute {
  int hour = 0;
  int minute = 0;
};

// "DD/MM/YYYY" and "HH:MM" built from the date and time cuts of `cfg`, the
// way the import writes them into the database.
std::string DateText(const std::string& line, const TConfigCorte& cfg);
std::string TimeText(const std::string& line, const TConfigCorte& cfg);

// Whether a "DD/MM/YYYY" text names a real calendar date (years 1 to 9999)
// and a "HH:MM" text a time of day (hours 0-23, minutes 0-59). Only digits
// are accepted in the number fields.
bool ParseDateText(const std::string& text, CivilDate* date);
bool ParseTimeText(const std::string& text, HourMinute* time);

// The line check of the import without its error handling: for the model
// "IDCLASS" (exactly) a "3" in position 10; for every other model a valid
// date and time of day under `cfg`.
bool IsType3Line(const std::string& line, const std::string& modelo, const TConfigCorte& cfg);

}  // namespace pontalis
