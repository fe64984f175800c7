/*
 * Builds the HTML login page and reads single values from form bodies. The page's form posts a
 * "token" field to /login, and FormValue reads such a body through ParseFormText.
 */
#include "status/LoginPage.h"

#include "status/FormText.h"
#include "status/StatusPage.h"

namespace pontalis::status {

std::string RenderLoginPage(const std::string& message) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
      "<title>Pontalis: entrar</title>"
      "<style>body{font-family:system-ui,sans-serif;margin:1.5em;color:#222;background:#fafafa}"
      "input{font-size:1em;width:32em;max-width:100%}button{font-size:1em;padding:.4em 1em}"
      ".erro{color:#a00}</style></head><body>\n<h1>Pontalis</h1>\n";
  // The message is HTML-escaped before it is inserted. An empty message adds no paragraph.
  if (!message.empty())
    html += "<p class=\"erro\" id=\"mensagem\">" + HtmlEscape(message) + "</p>\n";
  // The form sets no enctype, so it posts urlencoded text, the format FormValue reads.
  html +=
      "<p>Para ver a situação e agir sobre o serviço, informe o token do operador "
      "(linha <code>token=</code> do arquivo <code>Pontalis.token</code> na pasta de dados do "
      "serviço), ou abra o endereço de uso único que <code>Pontalis --page</code> mostra.</p>\n"
      "<form id=\"entrar\" method=\"post\" action=\"/login\">"
      "<label>Token: <input type=\"password\" name=\"token\" autocomplete=\"off\"></label> "
      "<button type=\"submit\">Entrar</button></form>\n</body></html>\n";
  return html;
}

// Parses the whole body on each call. A missing name and an empty value both give "", and of a
// repeated name the first wins.
std::string FormValue(const std::string& body, const std::string& name) {
  const auto pairs = ParseFormText(body);
  const auto it = pairs.find(name);
  return it == pairs.end() ? std::string() : it->second;
}

}  // namespace pontalis::status
