/*
 * Describes the employee queue twice, as an HTML section for the status page and as plain lines
 * for the terminal, from the same QueueStatus counts and stuck rows.
 */
#include "status/StuckRows.h"

#include "status/StatusPage.h"

namespace pontalis::status {
namespace {

// Row values reach the page only through HtmlEscape, here and in the data-code attribute.
std::string Cell(const std::string& text) { return "<td>" + HtmlEscape(text) + "</td>"; }

// Only exactly 1 takes the singular form; 0 reads as plural, e.g. "0 linhas".
std::string Plural(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string RenderQueueSection(const QueueStatus& queue) {
  std::string html = "<h2>Fila de funcionários</h2>\n<p id=\"queue\">";
  // Each early return closes the paragraph itself, so an unchecked queue or one with no stuck rows
  // gets no table.
  if (!queue.rows) return html + "ainda não verificada.</p>\n";
  html += Plural(*queue.rows, "linha", "linhas") + " em REP_FUNCIONARIO; ";
  if (queue.stuck_count == 0) return html + "nenhuma presa.</p>\n";
  html += Plural(queue.stuck_count, "linha nunca será enviada", "linhas nunca serão enviadas") +
          " (ficam na tabela até serem corrigidas ou removidas pela aplicação).</p>\n";
  html +=
      "<table id=\"stuck-rows\">\n<tr><th>ID</th><th>Funcionário</th><th>Endereço</th>"
      "<th>Ação</th><th>Motivo</th></tr>\n";
  for (const StuckRow& r : queue.stuck) {
    html += "<tr data-code=\"" + HtmlEscape(r.Codigo()) + "\">" + Cell(std::to_string(r.id)) +
            Cell(r.cod_func) + Cell(r.endereco_ip) + Cell(r.acao) + Cell(r.Motivo()) + "</tr>\n";
  }
  html += "</table>\n";
  // stuck holds only the first stuck rows, so when stuck_count is larger the page says how many
  // are shown.
  if (static_cast<long long>(queue.stuck.size()) < queue.stuck_count) {
    html += "<p class=\"muted\">Mostradas as primeiras " + std::to_string(queue.stuck.size()) +
            ".</p>\n";
  }
  return html;
}

std::string QueueLines(const QueueStatus& queue) {
  if (!queue.rows) return "Fila de funcionários: ainda não verificada\n";
  std::string out = "Fila de funcionários: " + Plural(*queue.rows, "linha", "linhas");
  // The stuck count is appended only when there are some; the per-row lines list just the rows
  // kept in stuck, with no note of the rest.
  if (queue.stuck_count > 0) {
    out += ", " + Plural(queue.stuck_count, "nunca será enviada", "nunca serão enviadas");
  }
  out += "\n";
  for (const StuckRow& r : queue.stuck) {
    out += "  linha id " + std::to_string(r.id) + " (funcionário " + r.cod_func + ", endereço " +
           r.endereco_ip + ", ação " + r.acao + "): " + r.Motivo() + "\n";
  }
  return out;
}

}  // namespace pontalis::status
