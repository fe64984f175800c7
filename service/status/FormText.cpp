/*
 * Splits urlencoded text at each "&", splits each piece at its first "=", and decodes both sides
 * into a map.
 */
#include "status/FormText.h"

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
    // "+" becomes a space, as the form encoding requires.
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      // Decoded only when two hex digits follow within the text. "%41" gives "A", while "%4" at
      // the end or "%zz" is kept as written.
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> ParseFormText(const std::string& text) {
  std::map<std::string, std::string> pairs;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    const size_t equals = pair.find('=');
    // Empty pieces, as from "a=1&&b=2" or a trailing "&", are skipped. A piece without "=" gets an
    // empty value.
    if (!pair.empty()) {
      // emplace never overwrites, so the first of a repeated name is kept.
      pairs.emplace(Decode(pair.substr(0, equals)),
                    equals == std::string::npos ? std::string() : Decode(pair.substr(equals + 1)));
    }
    // Past the last "&", this moves beyond the end and stops the loop.
    at = end + 1;
  }
  return pairs;
}

}  // namespace pontalis::status
