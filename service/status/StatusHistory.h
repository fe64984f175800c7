#pragma once

#include <string>

#include "status/StatusSnapshot.h"

namespace pontalis::status {

// The page's history section (id "history"): per clock, its name and place,
// a bar chart of the punches stored on each of the last seven days (inline
// SVG, nothing fetched), the "sem marcações desde …" warning and its latest
// offline periods.
std::string RenderHistorySection(const StatusSnapshot& snapshot);

// The bar chart alone: one bar per day, its count above, "dd/mm" below.
std::string HistoryChartSvg(const ClockHistoryView& history);

// "sem marcações desde dd/mm/aaaa hh:mm:ss" when the clock is quiet in its
// usual hours; empty otherwise.
std::string QuietText(const ClockHistoryView* history);

}  // namespace pontalis::status
