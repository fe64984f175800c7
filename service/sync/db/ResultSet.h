#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "sync/db/Value.h"

namespace pontalis::db {

// Rows fully read into memory: what a statement returned when it ran, no
// matter what happens in the database afterwards.
struct ResultSet {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;

  // Index of a column by name, compared without regard to ASCII case (the
  // backends fold unquoted names differently).
  std::optional<std::size_t> ColumnIndex(const std::string& name) const;
};

// ASCII case-insensitive equality of two names.
bool SameName(const std::string& a, const std::string& b);

}  // namespace pontalis::db
