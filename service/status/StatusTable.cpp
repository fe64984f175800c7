/*
 * Renders the clocks table by first building every row as text, then measuring each column's
 * widest entry in characters and padding every cell to it.
 */
#include "status/StatusTable.h"

#include <array>
#include <vector>

namespace pontalis::status {
namespace {

constexpr size_t kColumns = 6;
using Row = std::array<std::string, kColumns>;

// Characters of a UTF-8 text (continuation bytes do not count).
size_t Width(const std::string& text) {
  size_t n = 0;
  // A byte of the form 10xxxxxx continues a multi-byte character; e.g. "SÉRIE" is 6 bytes but
  // width 5.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string When(const std::optional<TimePoint>& t) { return t ? LocalDateTime(*t) : "-"; }

}  // namespace

std::string ClocksTable(const StatusSnapshot& s) {
  std::vector<Row> rows;
  rows.push_back({"SÉRIE", "MODELO", "ENDEREÇO", "SITUAÇÃO", "ÚLTIMA COLETA", "ÚLTIMO ERRO"});
  for (const ClockStatus& c : s.clocks) {
    std::string state = ClockStateName(c.state);
    if (!c.reason.empty()) state += " (" + ReasonText(c.reason) + ")";
    // The "desde" suffix is added only for a clock that is not ok and has a failing start.
    if (c.state != ClockState::kOk && c.failing_since) state += " desde " + When(c.failing_since);
    std::string error = "-";
    if (!c.last_error.empty()) error = When(c.last_error_time) + " " + c.last_error;
    // An ok clock that still has an error shows it as resolved, with the time of the first later
    // success when known.
    if (!c.last_error.empty() && c.state == ClockState::kOk) {
      error += c.error_ended ? " (resolvido em " + When(c.error_ended) + ")" : " (resolvido)";
    }
    rows.push_back({c.serial, c.model, c.address, state, When(c.last_success), error});
  }
  std::array<size_t, kColumns> widths{};
  for (const Row& row : rows) {
    for (size_t i = 0; i < kColumns; ++i) widths[i] = std::max(widths[i], Width(row[i]));
  }
  std::string out;
  for (const Row& row : rows) {
    std::string line;
    for (size_t i = 0; i < kColumns; ++i) {
      line += row[i];
      // Two spaces separate columns; the last column is not padded, so lines carry no trailing
      // spaces.
      if (i + 1 < kColumns) line += std::string(widths[i] - Width(row[i]) + 2, ' ');
    }
    out += line + "\n";
  }
  if (s.clocks.empty()) out += "(nenhum relógio ativo)\n";
  return out;
}

}  // namespace pontalis::status
