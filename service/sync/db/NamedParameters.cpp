/*
 * Rewrites ":Name" parameters as "?" in one pass over the statement, copying everything else
 * unchanged and recording each name in order. Quoted runs and "--" comments are copied whole, so a
 * colon inside them is never taken for a parameter.
 */
#include "sync/db/NamedParameters.h"

namespace pontalis::db {
namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

PositionalSql ToPositional(const std::string& sql) {
  PositionalSql out;
  out.sql.reserve(sql.size());
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '[') {
      // Copy a literal or quoted identifier up to its closing quote; a doubled
      // quote inside stays part of it.
      const char close = c == '[' ? ']' : c;
      out.sql.push_back(sql[i++]);
      while (i < sql.size()) {
        out.sql.push_back(sql[i]);
        if (sql[i++] == close) {
          // Doubling escapes only quotes; inside brackets the first "]" ends the identifier. An
          // unterminated quote copies the rest of the text.
          if (i < sql.size() && sql[i] == close && close != ']') {
            out.sql.push_back(sql[i++]);
            continue;
          }
          break;
        }
      }
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') out.sql.push_back(sql[i++]);
    } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      // Both colons are copied together so the second is not read as a parameter start; "x::int"
      // stays as it is.
      out.sql.append("::");
      i += 2;
    } else if (c == ':' && i + 1 < sql.size() && IsNameStart(sql[i + 1])) {
      // The name runs over letters, digits and "_", so ":Id = :id2" becomes "? = ?" with names Id
      // and id2.
      std::size_t end = i + 1;
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      out.names.push_back(sql.substr(i + 1, end - i - 1));
      out.sql.push_back('?');
      i = end;
    } else {
      out.sql.push_back(sql[i++]);
    }
  }
  return out;
}

}  // namespace pontalis::db
