#include "status/LoginPage.h"

#include "status/StatusPage.h"

namespace pontalis::status {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string RenderLoginPage(const std::string& message) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
      "<title>Pontalis: entrar</title>"
      "<style>body{font-family:system-ui,sans-serif;margin:1.5em;color:#222;background:#fafafa}"
      "input{font-size:1em;width:32em;max-width:100%}button{font-size:1em;padding:.4em 1em}"
      ".erro{color:#a00}</style></head><body>\n<h1>Pontalis</h1>\n";
  if (!message.empty()) html += "<p class=\"erro\" id=\"mensagem\">" + HtmlEscape(message) + "</p>\n";
  html +=
      "<p>Para ver a situação e agir sobre o serviço, informe o token do operador "
      "(linha <code>token=</code> do arquivo <code>Pontalis.token</code> na pasta de dados do "
      "serviço), ou abra o endereço de uso único que <code>Pontalis --page</code> mostra.</p>\n"
      "<form id=\"entrar\" method=\"post\" action=\"/login\">"
      "<label>Token: <input type=\"password\" name=\"token\" autocomplete=\"off\"></label> "
      "<button type=\"submit\">Entrar</button></form>\n</body></html>\n";
  return html;
}

std::string FormValue(const std::string& body, const std::string& name) {
  size_t at = 0;
  while (at <= body.size()) {
    size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(at, end - at);
    const size_t equals = pair.find('=');
    if (equals != std::string::npos && Decode(pair.substr(0, equals)) == name)
      return Decode(pair.substr(equals + 1));
    at = end + 1;
  }
  return {};
}

}  // namespace pontalis::status
