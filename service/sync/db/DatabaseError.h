#pragma once

#include <stdexcept>
#include <string>

namespace pontalis::db {

// Any failure of the database layer. what() is the reason that the service
// log carries after its fixed text; it never holds a password.
class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace pontalis::db
