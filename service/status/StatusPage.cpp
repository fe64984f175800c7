/*
 * Builds the HTML status page from a StatusSnapshot and the operators' audit entries.
 * RenderStatusPage writes the head with kStyle, kScript and a ten-second refresh, then the service
 * line and the clocks table, with one ClockRow per clock. After that come the last cycle, the
 * failed pushes, the history and queue sections, and the audit list. Snapshot text reaches the
 * page through HtmlEscape, directly or via Cell. The script's two functions post to the service's
 * API and write their answers into the #answer span.
 */
#include "status/StatusPage.h"

#include <cstdio>

#include "status/StatusHistory.h"
#include "status/StuckRows.h"

namespace pontalis::status {
namespace {

// The tr.ok, tr.error, tr.mismatch and tr.offline rules select on the row class that ClockRow
// takes from ClockStateName.
constexpr const char* kStyle = R"(
body{font-family:system-ui,sans-serif;margin:1.5em;color:#222;background:#fafafa}
h1{font-size:1.4em;margin:0 0 .3em}
h2{font-size:1.1em;margin:1.4em 0 .4em}
table{border-collapse:collapse;width:100%;background:#fff}
th,td{border:1px solid #ccc;padding:.3em .5em;text-align:left;font-size:.92em}
th{background:#eee}
tr.ok td.state{color:#176b1d;font-weight:bold}
tr.error{background:#fff4d6}
tr.error td.state{color:#8a5a00;font-weight:bold}
tr.mismatch{background:#fde2c8}
tr.mismatch td.state{color:#9a3b00;font-weight:bold}
tr.offline{background:#fbd5d5}
tr.offline td.state{color:#a00;font-weight:bold}
.muted{color:#777}
td.past-error{color:#999;font-style:italic}
.where{color:#555;font-size:.9em}
.quiet{color:#a05a00;font-weight:bold}
.clock-history{display:inline-block;vertical-align:top;margin:0 1.5em 1em 0}
.clock-history h3{font-size:1em;margin:.2em 0}
.clock-history p{margin:.2em 0}
button{font-size:1em;padding:.4em 1em}
#answer{margin-left:1em}
)";

// Each handler returns false, so the form or button does not also submit; without script, the form
// posts to /api/collect directly. confiar calls /api/trust-clock twice: first with only the
// serial, to learn the pinned and presented keys, then, after the operator confirms, with the
// presented key. The page reloads every ten seconds, so a message in #answer lasts at most until
// the next reload.
constexpr const char* kScript = R"(
function coletar(){
  var a=document.getElementById('answer');
  fetch('/api/collect',{method:'POST'}).then(function(r){
    return r.json().then(function(j){
      a.textContent=r.status==202?'Coleta iniciada.':
        (r.status==409?'Coleta em andamento desde '+j.cycle_started:'Resposta '+r.status);
    });
  }).catch(function(){a.textContent='Sem resposta do serviço.';});
  return false;
}
function confiar(serie){
  var a=document.getElementById('answer');
  var pedir=function(corpo){
    return fetch('/api/trust-clock',{method:'POST',headers:{'Content-Type':'application/json'},
      body:JSON.stringify(corpo)}).then(function(r){return r.json();});
  };
  pedir({serial:serie}).then(function(j){
    if(!j.ok){a.textContent=j.error||'Falhou.';return;}
    if(!j.changed){a.textContent='A chave do relógio '+serie+' não mudou.';return;}
    if(!confirm('Relógio '+serie+' ('+j.address+')\nChave registrada: '+j.pinned+
      '\nChave apresentada: '+j.presented+'\n\nConfiar na nova chave?'))return;
    pedir({serial:serie,key:j.presented}).then(function(k){
      a.textContent=k.ok?'Nova chave aceita para o relógio '+serie+'.':(k.error||'Falhou.');
    });
  }).catch(function(){a.textContent='Sem resposta do serviço.';});
  return false;
}
)";

// Absent times show as "—" instead of an empty cell.
std::string When(const std::optional<TimePoint>& t) {
  return t ? LocalDateTime(*t) : std::string("—");
}

// The return after the switch covers values outside the enumerators.
const char* StateWords(ClockState state) {
  switch (state) {
    case ClockState::kOk:
      return "ok";
    case ClockState::kError:
      return "erro";
    case ClockState::kOffline:
      return "sem comunicação";
    case ClockState::kMismatch:
      return "número de série diferente";
  }
  return "erro";
}

// Only `text` is escaped; `cls` goes in as given, and every caller here passes a literal.
std::string Cell(const std::string& text, const char* cls = nullptr) {
  return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" +
         HtmlEscape(text) + "</td>";
}

std::string ClockRow(const ClockStatus& c, const ClockHistoryView* history) {
  std::string row = std::string("<tr class=\"") + ClockStateName(c.state) + "\" data-serial=\"" +
                    HtmlEscape(c.serial) + "\">";
  std::string serial = "<td>" + HtmlEscape(c.serial);
  // The separator appears only when both are set: the name alone, the place alone, or "name —
  // place".
  if (!c.name.empty() || !c.place.empty()) {
    serial += "<br><span class=\"where\">" + HtmlEscape(c.name) +
              (!c.name.empty() && !c.place.empty() ? " — " : "") + HtmlEscape(c.place) + "</span>";
  }
  row += serial + "</td>" + Cell(c.model) + Cell(c.address);
  // Recognised by reason text rather than state, because a changed certificate shares kMismatch
  // with a serial mismatch.
  const bool certificate = c.reason == ClockFailureName(ClockFailure::kCertificateChanged);
  std::string state = certificate ? "certificado do relógio mudou" : StateWords(c.state);
  const std::string reason = c.reason.empty() ? std::string() : ReasonText(c.reason);
  // The reason is appended only when its text differs from the state words, so the same words are
  // not shown twice.
  if (!reason.empty() && reason != state) state += " (" + reason + ")";
  if (!c.served_by.empty()) state += " (" + c.served_by + ")";
  // failing_since is shown only while the clock is not ok.
  if (c.state != ClockState::kOk && c.failing_since) state += " desde " + When(c.failing_since);
  if (c.suspect_dates > 0) {
    state += "; data suspeita: " + std::to_string(c.suspect_dates) + " (última " +
             c.last_suspect_date + ")";
  }
  // The three layouts are exclusive, so a certificate change shows the trust button instead of the
  // quiet warning.
  if (certificate) {
    row +=
        "<td class=\"state\">" + HtmlEscape(state) +
        " <button type=\"button\" class=\"trust\" onclick=\"return confiar(this.dataset.serial)\" "
        "data-serial=\"" +
        HtmlEscape(c.serial) + "\">Ver e aceitar a nova chave</button></td>";
  } else if (const std::string quiet = QuietText(history); !quiet.empty()) {
    row += "<td class=\"state\">" + HtmlEscape(state) + "<br><span class=\"quiet\">" +
           HtmlEscape(quiet) + "</span></td>";
  } else {
    row += Cell(state, "state");
  }
  row += Cell(When(c.last_success));
  // There are three cases. A clock that never failed shows "—". An ok clock shows its last error
  // greyed as resolved, with the end time when known. A failing clock shows its error plainly.
  if (c.last_error.empty()) {
    row += Cell("—");
  } else if (c.state == ClockState::kOk) {
    // Over: kept for reference, greyed, with when it ended.
    row += Cell(When(c.last_error_time) + " " + c.last_error +
                    (c.error_ended ? " — resolvido em " + When(c.error_ended) : " — resolvido"),
                "muted past-error");
  } else {
    row += Cell(When(c.last_error_time) + " " + c.last_error, "last-error");
  }
  row += Cell(std::to_string(c.imported_last_cycle)) + Cell(std::to_string(c.imported_since_start));
  // Today and yesterday come from the history view, shown as "—" when the clock has no view.
  row += Cell(
      history ? std::to_string(history->today) + " / " + std::to_string(history->yesterday) : "—",
      "today");
  row += Cell(c.max_nsr ? std::to_string(*c.max_nsr) : "—");
  row += Cell(std::to_string(c.failed_in_row));
  row += Cell(c.drift_seconds ? std::to_string(*c.drift_seconds) + " s" : "—");
  return row + "</tr>\n";
}

}  // namespace

// Escapes both quote kinds as well as &, < and >, so the result can go into element text or a
// quoted attribute such as data-serial.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The same page with an empty audit list.
std::string RenderStatusPage(const StatusSnapshot& s) { return RenderStatusPage(s, {}); }

std::string RenderStatusPage(const StatusSnapshot& s, const std::vector<AuditEntry>& audit) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"refresh\" content=\"10\">\n<title>Pontalis</title>\n<style>";
  page += kStyle;
  page += "</style>\n<script>";
  page += kScript;
  page += "</script>\n</head>\n<body>\n<h1>Pontalis</h1>\n<p>Serviço ";
  page += s.service.paused ? "pausado" : "em execução";
  page += " desde " + HtmlEscape(LocalDateTime(s.service.started));
  if (s.service.next_cycle) page += "; próxima coleta " + HtmlEscape(When(s.service.next_cycle));
  if (s.service.cycle_running_since) {
    page += "; coleta em andamento desde " + HtmlEscape(When(s.service.cycle_running_since));
  }
  page +=
      ".</p>\n<form method=\"post\" action=\"/api/collect\" onsubmit=\"return coletar()\">"
      "<button type=\"submit\">Coletar agora</button><span id=\"answer\"></span></form>\n";

  page +=
      "<h2>Relógios</h2>\n<table id=\"clocks\">\n<tr><th>Série</th><th>Modelo</th>"
      "<th>Endereço</th><th>Situação</th><th>Última coleta</th><th>Último erro</th>"
      "<th>Marcações (última coleta)</th><th>Marcações (desde o início)</th>"
      "<th>Marcações hoje / ontem</th><th>Maior NSR</th>"
      "<th>Falhas seguidas</th><th>Diferença do relógio</th></tr>\n";
  // HistoryOf looks the view up by serial. A null result makes ClockRow show "—" for the daily
  // counts and pass null to QuietText.
  for (const ClockStatus& c : s.clocks) page += ClockRow(c, s.HistoryOf(c.serial));
  page += "</table>\n";
  // The table header stays even with no clocks, followed by this note.
  if (s.clocks.empty()) page += "<p class=\"muted\">Nenhum relógio ativo.</p>\n";

  page += "<h2>Última coleta</h2>\n<p id=\"last-cycle\">";
  if (s.last_cycle) {
    const double secs =
        std::chrono::duration<double>(s.last_cycle->ended - s.last_cycle->started).count();
    char duration[32];
    // One decimal, so a 2.46 s cycle prints as "2.5 s".
    std::snprintf(duration, sizeof duration, "%.1f s", secs);
    page += HtmlEscape(LocalDateTime(s.last_cycle->started)) + " a " +
            HtmlEscape(LocalDateTime(s.last_cycle->ended)) + " (" + duration +
            "): " + (s.last_cycle->ok ? "ok" : "com erros — " + HtmlEscape(s.last_cycle->summary));
  } else {
    page += "nenhuma ainda";
  }
  page += "</p>\n<h2>Envios de funcionários com falha</h2>\n";
  if (s.failed_pushes.empty()) {
    page += "<p class=\"muted\">Nenhum.</p>\n";
  } else {
    page +=
        "<table id=\"failed-pushes\">\n<tr><th>Hora</th><th>Nome</th><th>PIS</th>"
        "<th>Relógio</th><th>Motivo</th></tr>\n";
    // Reverse order puts the newest first, because Apply appends new failures at the back.
    for (auto it = s.failed_pushes.rbegin(); it != s.failed_pushes.rend(); ++it) {
      page += "<tr data-code=\"" + HtmlEscape(it->codigo) + "\">" + Cell(LocalDateTime(it->time)) +
              Cell(it->nome) + Cell(it->pis) + Cell(it->relogio) + Cell(it->motivo) + "</tr>\n";
    }
    page += "</table>\n";
  }
  page += RenderHistorySection(s);
  page += RenderQueueSection(s.queue);
  page += "<h2>Ações de operadores</h2>\n";
  if (audit.empty()) {
    page += "<p class=\"muted\">Nenhuma.</p>\n";
  } else {
    page += "<table id=\"audit\">\n<tr><th>Hora</th><th>Via</th><th>Ação</th></tr>\n";
    // Listed in reverse of the given order.
    for (auto it = audit.rbegin(); it != audit.rend(); ++it)
      page += "<tr>" + Cell(it->time) + Cell(it->via) + Cell(it->action) + "</tr>\n";
    page += "</table>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace pontalis::status
