/*
 * Parses "key=value;" text into an ordered list of pairs in one left-to-right pass, and looks keys
 * up with SameName. Each round of the loop consumes one segment up to its ";". OdbcValue and
 * AdoValue quote values for writing such strings back. HideSecrets parses a connection string
 * again to mask its passwords inside a message.
 */
#include "sync/db/ConnectionString.h"

#include "sync/db/DatabaseError.h"
#include "sync/db/ResultSet.h"

namespace pontalis::db {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  // All-blank text gives an empty string.
  return text.substr(begin, end - begin);
}

// The value as is, or between `open` and `close` (a `close` inside doubled)
// when it holds one of `specials` or blanks at its ends.
std::string QuotedIfNeeded(const std::string& value, const char* specials, char open, char close) {
  // For example, OdbcValue("a;b") gives "{a;b}" and "x}y" gives "{x}}y}"; only the closing
  // character is doubled, never the opening one.
  const bool needs = value.find_first_of(specials) != std::string::npos ||
                     (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
  if (!needs) return value;
  std::string out(1, open);
  for (char c : value) {
    out.push_back(c);
    if (c == close) out.push_back(close);
  }
  out.push_back(close);
  return out;
}

}  // namespace

ConnectionString ConnectionString::Parse(const std::string& text) {
  ConnectionString parsed;
  std::size_t i = 0;
  while (i < text.size()) {
    // Whichever of "=" and ";" comes first decides: a ";" first, or neither of them, means the
    // segment holds no key.
    const std::size_t eq = text.find_first_of("=;", i);
    if (eq == std::string::npos || text[eq] == ';') {
      // Only a non-blank segment is an error, so ";;" or trailing blanks pass.
      const std::string stray = Trim(text.substr(i, eq == std::string::npos ? eq : eq - i));
      if (!stray.empty()) {
        throw DatabaseError("Cadeia de conexão inválida: trecho sem \"=\"");
      }
      if (eq == std::string::npos) break;
      i = eq + 1;
      continue;
    }
    // The key may come out empty, as in "=x"; that pair is read in full and then dropped below.
    std::string key = Trim(text.substr(i, eq - i));
    i = eq + 1;
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::string value;
    if (i < text.size() && (text[i] == '\'' || text[i] == '"' || text[i] == '{')) {
      // "{" is closed by "}", and a quote by the same quote.
      const char close = text[i] == '{' ? '}' : text[i];
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == close) {
          // A doubled closing character stands for one, so {a}}b} reads as a}b.
          if (i + 1 < text.size() && text[i + 1] == close) {
            value.push_back(close);
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value.push_back(text[i++]);
      }
      if (!closed) {
        throw DatabaseError("Cadeia de conexão inválida: valor de \"" + key +
                            "\" sem aspas de fechamento");
      }
      // Anything between the closing quote and the next ";" is skipped, so "k='a' x;" gives k=a.
      const std::size_t semi = text.find(';', i);
      i = semi == std::string::npos ? text.size() : semi + 1;
    } else {
      const std::size_t semi = text.find(';', i);
      const std::size_t end = semi == std::string::npos ? text.size() : semi;
      // An unquoted value runs to the next ";" and may hold "=", so "k=a=b" gives "a=b".
      value = Trim(text.substr(i, end - i));
      i = semi == std::string::npos ? text.size() : semi + 1;
    }
    if (key.empty()) continue;
    bool replaced = false;
    // A repeated key overwrites the earlier value in place, so the pair keeps the position of its
    // first appearance.
    for (auto& pair : parsed.pairs_) {
      if (SameName(pair.first, key)) {
        pair.second = value;
        replaced = true;
      }
    }
    if (!replaced) parsed.pairs_.emplace_back(std::move(key), std::move(value));
  }
  return parsed;
}

std::optional<std::string> ConnectionString::Get(const std::string& key) const {
  for (const auto& [k, v] : pairs_) {
    if (SameName(k, key)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> ConnectionString::GetAny(std::initializer_list<const char*> keys) const {
  for (const char* key : keys) {
    // Keys are tried in the order given, so the first one wins when several are present.
    if (auto value = Get(key)) return value;
  }
  return std::nullopt;
}

// A space anywhere forces braces, while a tab or line break does so only at either end.
std::string OdbcValue(const std::string& value) { return QuotedIfNeeded(value, ";{}= ", '{', '}'); }

// A value that starts with "{" would read back as a braced one: "{" is quoted too.
std::string AdoValue(const std::string& value) { return QuotedIfNeeded(value, ";'\"{", '"', '"'); }

std::string HideSecrets(std::string text, const std::string& connection_string) {
  ConnectionString parsed;
  try {
    // A connection string that cannot be parsed leaves the text unchanged.
    parsed = ConnectionString::Parse(connection_string);
  } catch (const DatabaseError&) {
    return text;
  }
  for (const auto& [key, value] : parsed.Pairs()) {
    if (!(SameName(key, "Password") || SameName(key, "PWD"))) continue;
    // Very short passwords would blank out ordinary words of the message.
    if (value.size() < 3) continue;
    for (std::size_t at = text.find(value); at != std::string::npos;
         at = text.find(value, at + 3)) {
      text.replace(at, value.size(), "***");
    }
  }
  return text;
}

}  // namespace pontalis::db
