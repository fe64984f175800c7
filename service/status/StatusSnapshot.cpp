/*
 * Converts clock states and stored failure reasons to and from their names, and answers counting
 * and lookup questions over a snapshot's clocks and history.
 */
#include "status/StatusSnapshot.h"

#include <algorithm>

namespace pontalis::status {

// A name that ClockFailureFromName does not recognize comes back unchanged.
std::string ReasonText(const std::string& reason) {
  const std::optional<ClockFailure> failure = ClockFailureFromName(reason);
  return failure ? ClockFailureText(*failure) : reason;
}

namespace {

// Both lookups scan this one table, so a state and its name are kept together here.
constexpr struct {
  ClockState state;
  const char* name;
} kStateNames[] = {
    {ClockState::kOk, "ok"},
    {ClockState::kError, "error"},
    {ClockState::kOffline, "offline"},
    {ClockState::kMismatch, "mismatch"},
};

}  // namespace

const char* ClockStateName(ClockState state) {
  for (const auto& entry : kStateNames) {
    if (entry.state == state) return entry.name;
  }
  // A state missing from the table is shown as "error".
  return "error";
}

std::optional<ClockState> ClockStateFromName(const std::string& name) {
  for (const auto& entry : kStateNames) {
    if (name == entry.name) return entry.state;
  }
  return std::nullopt;
}

bool StatusSnapshot::AllClocksOk() const { return CountIn(ClockState::kOk) == int(clocks.size()); }

int StatusSnapshot::CountIn(ClockState state) const {
  return static_cast<int>(std::count_if(clocks.begin(), clocks.end(),
                                        [&](const ClockStatus& c) { return c.state == state; }));
}

// Returns the first entry with that serial, or null when none matches; the pointer points into
// history and is only good while that vector is unchanged.
const ClockHistoryView* StatusSnapshot::HistoryOf(const std::string& serial) const {
  for (const ClockHistoryView& h : history) {
    if (h.serial == serial) return &h;
  }
  return nullptr;
}

}  // namespace pontalis::status
