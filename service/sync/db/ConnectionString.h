#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pontalis::db {

// An ADO/ODBC connection string: "key=value;" pairs. Keys are trimmed and
// compared without regard to ASCII case; values are trimmed unless quoted
// with '...', "..." or {...}, inside which a doubled closing quote stands
// for one and ";" is plain text. A key given twice keeps its last value.
class ConnectionString {
 public:
  // Throws DatabaseError for an unterminated quote or a pair without "=";
  // the message never repeats a value.
  static ConnectionString Parse(const std::string& text);

  std::optional<std::string> Get(const std::string& key) const;
  // The first of several synonyms that is present.
  std::optional<std::string> GetAny(std::initializer_list<const char*> keys) const;
  const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// A value as ODBC wants it: in braces when it holds ";", "{", "}", "=" or a
// blank.
std::string OdbcValue(const std::string& value);
// A value as ADO wants it: in double quotes when it holds ";", quotes, "{" or
// blanks at its ends.
std::string AdoValue(const std::string& value);

// Replaces every password of the connection string that occurs in `text`
// with "***", so a driver message that echoes it never reaches a log.
std::string HideSecrets(std::string text, const std::string& connection_string);

}  // namespace pontalis::db
