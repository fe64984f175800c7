/*
 * Name matching without regard to case, used by both column lookup and parameter lookup.
 */
#include "sync/db/ResultSet.h"

namespace pontalis::db {
namespace {

// Folds only A–Z, so the bytes of non-ASCII letters must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SameName(const std::string& a, const std::string& b) {
  // Names of different lengths never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::optional<std::size_t> ResultSet::ColumnIndex(const std::string& name) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (SameName(columns[i], name)) return i;
  }
  return std::nullopt;
}

}  // namespace pontalis::db
