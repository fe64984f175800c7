#pragma once

#include <stdexcept>
#include <string>

namespace pontalis::db {

// What kind of failure a DatabaseError reports, where the caller acts on it.
enum class DatabaseFailure {
  kOther,
  // The row would break a unique key (SQLite's UNIQUE constraint, SQLSTATE
  // 23505, SQL Server's errors 2627 and 2601).
  kUniqueViolation,
  // The statement ran past its query time-out (SQLSTATE HYT00, or 57014 when
  // the server cancelled it).
  kTimeout,
  // The database could not be reached, or the session to it was lost: the
  // connection could not be opened (SQLite: the file), SQLSTATE class 08,
  // the server ending the session (57P01 to 57P03, or a driver's message
  // that says so).
  kConnection,
};

// Any failure of the database layer. what() is the reason that the service
// log carries after its fixed text; it never holds a password.
class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const std::string& reason,
                         DatabaseFailure failure = DatabaseFailure::kOther)
      : std::runtime_error(reason), failure_(failure) {}

  DatabaseFailure failure() const { return failure_; }

 private:
  DatabaseFailure failure_;
};

}  // namespace pontalis::db
