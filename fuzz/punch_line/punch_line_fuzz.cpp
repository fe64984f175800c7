// The import's punch-line recognition and cut, for every model: each line of
// the fuzz input goes the way an AFD line of that model's clock goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sync/PunchLine.h"
#include "sync/TConfigCorte.h"

namespace {

using namespace pontalis;

bool AllDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// What the import would store for `line` under `modelo`; checks that a punch
// passed as storable really holds a date, a time, a nine-digit NSR and a PIS
// or CPF of digits only.
void ImportLine(const std::string& line, const std::string& modelo) {
  const TConfigCorte cfg = LayoutForModel(modelo);
  PunchRecord punch;
  if (RecognizesLineForm(modelo)) {
    switch (RecognizeIdClassLine(line)) {
      case IdClassLineForm::kOther:
        return;
      case IdClassLineForm::kPortaria1510:
        punch = CutWithLayout(line, LayoutForModel("IDCLASS"));
        break;
      case IdClassLineForm::kPortaria671:
        punch = CutPortaria671(line);
        if (!punch.pis_is_cpf) std::abort();
        break;
    }
  } else {
    if (!IsType3Line(line, modelo, cfg)) return;
    punch = CutWithLayout(line, cfg);
    // The line check accepted the date and time cuts.
    CivilDate date;
    HourMinute time;
    if (!ParseDateText(DateText(line, cfg), &date) || !ParseTimeText(TimeText(line, cfg), &time)) {
      std::abort();
    }
  }
  if (!PunchContentError(punch).empty()) return;
  CivilDate date;
  HourMinute time;
  if (!ParseDateText(punch.date_text, &date) || !ParseTimeText(punch.time_text, &time)) {
    std::abort();
  }
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) std::abort();
  if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59) std::abort();
  if (punch.nsr.size() != 9 || !AllDigits(punch.nsr)) std::abort();
  if (punch.pis_is_cpf && (punch.pis.size() != 11 || !AllDigits(punch.pis))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kModels[] = {"VX7100",     "VX7100-IN", "IDCLASS",
                                        "IDCLASS671", "idclass",   ""};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const char* modelo : kModels) ImportLine(line, modelo);
    // Cuts at any position and width stay within the line.
    for (int pos : {-5, 0, 1, 9, 40}) {
      for (int qtde : {-1, 0, 4, 100}) {
        if (Cut(line, pos, qtde).size() > line.size()) std::abort();
      }
    }
    start = end + 1;
  }
  return 0;
}
