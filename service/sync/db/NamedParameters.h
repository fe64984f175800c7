#pragma once

#include <string>
#include <vector>

namespace pontalis::db {

// A statement whose ":Name" parameters were turned into "?" placeholders.
struct PositionalSql {
  std::string sql;
  // Parameter name of each "?", in order; a name used twice appears twice.
  std::vector<std::string> names;
};

// Finds ":Name" parameters (a letter or "_" after the colon) outside string
// literals, quoted identifiers and "--" comments; "::" (a cast) is left alone.
PositionalSql ToPositional(const std::string& sql);

}  // namespace pontalis::db
