/*
 * Builds the one-line status summary from a snapshot by counting clocks per state and summing
 * their last-cycle imports.
 */
#include "status/StatusSummary.h"

namespace pontalis::status {

std::string StatusSummary(const StatusSnapshot& s) {
  const size_t clocks = s.clocks.size();
  long long imported = 0;
  for (const ClockStatus& c : s.clocks) imported += c.imported_last_cycle;
  std::string text = std::to_string(clocks) + (clocks == 1 ? " relógio" : " relógios");
  text += ", " + std::to_string(s.CountIn(ClockState::kOffline)) + " sem comunicação";
  // Mismatched clocks count as errors, and this part is left out when there are none, while the
  // offline count always appears.
  if (const int errors = s.CountIn(ClockState::kError) + s.CountIn(ClockState::kMismatch)) {
    text += ", " + std::to_string(errors) + " com erro";
  }
  text += ", " + std::to_string(imported) + (imported == 1 ? " marcação" : " marcações") +
          " na última coleta";
  return text;
}

}  // namespace pontalis::status
