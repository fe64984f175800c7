/*
 * Renders the page's seven-day history section: for each clock with history, a header with its
 * label, counts for today, yesterday and the whole history, an optional note that the clock has
 * been quiet, an SVG bar chart and a list of offline periods. RenderHistorySection walks the
 * snapshot's clocks in order and looks up each one's history with HistoryOf. Every text taken from
 * the snapshot passes through HtmlEscape before it enters the markup.
 */
#include "status/StatusHistory.h"

#include <algorithm>

#include "status/StatusPage.h"

namespace pontalis::status {
namespace {

// Layout in pixels. With 7 days the chart is 7 × (34 + 10) + 10 = 318 wide and 16 + 90 + 16 = 122
// high.
constexpr int kBarWidth = 34;
constexpr int kGap = 10;
constexpr int kChartHeight = 90;  // bars' room
constexpr int kTop = 16;          // room for the counts
constexpr int kBottom = 16;       // room for the day labels

// Example: serial "A1", name "Entrada" and place "Térreo" give "A1 — Entrada (Térreo)"; empty
// parts are left out.
std::string Label(const ClockStatus& c) {
  std::string label = c.serial;
  if (!c.name.empty()) label += " — " + c.name;
  if (!c.place.empty()) label += " (" + c.place + ")";
  return label;
}

}  // namespace

std::string QuietText(const ClockHistoryView* history) {
  // Empty when there is no history or no quiet start, so the caller can skip the note.
  if (history == nullptr || !history->quiet_since) return {};
  return "sem marcações desde " + LocalDateTime(*history->quiet_since);
}

std::string HistoryChartSvg(const ClockHistoryView& h) {
  // A floor of 1 keeps the division below defined when every day is zero. The max_element result
  // is dereferenced, so `last_days` must not be empty, and `day_labels` is indexed in step with
  // it.
  const long long top =
      std::max<long long>(1, *std::max_element(h.last_days.begin(), h.last_days.end()));
  const int width = static_cast<int>(h.last_days.size()) * (kBarWidth + kGap) + kGap;
  const int height = kTop + kChartHeight + kBottom;
  std::string svg = "<svg class=\"chart\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                    std::to_string(height) +
                    "\" role=\"img\" aria-label=\"Marcações por dia, últimos 7 dias\">";
  for (size_t i = 0; i < h.last_days.size(); ++i) {
    const long long n = h.last_days[i];
    // Heights scale to the busiest day with integer division. Example: with a top of 45, a day of
    // 30 gives 30 × 90 / 45 = 60, so y = 16 + 90 − 60 = 46, and its count is drawn at y 43.
    const int bar = static_cast<int>(n * kChartHeight / top);
    const int x = kGap + static_cast<int>(i) * (kBarWidth + kGap);
    const int y = kTop + kChartHeight - bar;
    // The last element is taken to be today and gets the darker fill.
    const bool today = i + 1 == h.last_days.size();
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(kBarWidth) + "\" height=\"" + std::to_string(bar) + "\" fill=\"" +
           (today ? "#2f6fb3" : "#8fb3d9") + "\"><title>" + HtmlEscape(h.day_labels[i]) + ": " +
           std::to_string(n) + "</title></rect>";
    svg += "<text x=\"" + std::to_string(x + kBarWidth / 2) + "\" y=\"" + std::to_string(y - 3) +
           "\" font-size=\"11\" text-anchor=\"middle\">" + std::to_string(n) + "</text>";
    svg += "<text x=\"" + std::to_string(x + kBarWidth / 2) + "\" y=\"" +
           std::to_string(height - 3) + "\" font-size=\"11\" text-anchor=\"middle\">" +
           HtmlEscape(h.day_labels[i]) + "</text>";
  }
  return svg + "</svg>";
}

std::string RenderHistorySection(const StatusSnapshot& s) {
  // Without any history the whole section, heading included, is left out.
  if (s.history.empty()) return {};
  std::string html = "<h2>Histórico (7 dias)</h2>\n<div id=\"history\">\n";
  for (const ClockStatus& c : s.clocks) {
    const ClockHistoryView* h = s.HistoryOf(c.serial);
    // Clocks without history are skipped, so the section follows the order of `s.clocks` for the
    // rest.
    if (h == nullptr) continue;
    html += "<div class=\"clock-history\" data-serial=\"" + HtmlEscape(c.serial) + "\"><h3>" +
            HtmlEscape(Label(c)) + "</h3>\n";
    html += "<p>Hoje: " + std::to_string(h->today) + " · ontem: " + std::to_string(h->yesterday) +
            " · desde o início do histórico: " + std::to_string(h->total) + "</p>\n";
    if (const std::string quiet = QuietText(h); !quiet.empty()) {
      html += "<p class=\"quiet\">" + HtmlEscape(quiet) + " (em horário em que costuma ter)</p>\n";
    }
    html += HistoryChartSvg(*h) + "\n";
    if (!h->offline.empty()) {
      html += "<ul class=\"offline-periods\">";
      for (const OfflinePeriod& p : h->offline) {
        // A period without an end is still open and reads "até agora".
        html += "<li>sem comunicação de " + HtmlEscape(LocalDateTime(p.from)) +
                (p.to ? " a " + HtmlEscape(LocalDateTime(*p.to)) : std::string(" até agora")) +
                "</li>";
      }
      html += "</ul>\n";
    }
    html += "</div>\n";
  }
  return html + "</div>\n";
}

}  // namespace pontalis::status
