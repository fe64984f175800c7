#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace pontalis::db {

enum class DataType { Integer, Real, Text, DateTime };

// A calendar date and time of day, without time zone or fraction.
struct DateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;

  // "YYYY-MM-DD HH:MM:SS"
  std::string ToIso() const;
  bool operator==(const DateTime&) const = default;
};

// A time of day on the base day of the OLE date-time scale (30 December 1899).
DateTime TimeOnBaseDay(int hour, int minute, int second = 0);

// One field or parameter value; default-constructed it is null.
class Value {
 public:
  Value() = default;
  Value(std::int64_t v) : v_(v) {}
  Value(int v) : v_(static_cast<std::int64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(DateTime v) : v_(v) {}

  bool IsNull() const noexcept { return std::holds_alternative<std::monostate>(v_); }
  bool Is(DataType type) const noexcept;

  // Null reads as "" and 0, the way a dataset field does.
  std::string AsString() const;
  // Text is read as a decimal integer (blanks around it allowed); anything
  // else throws DatabaseError. Reals are truncated toward zero.
  std::int64_t AsInteger() const;
  // Numbers only (text is not parsed); null reads as 0.
  double AsReal() const;
  // Only a date-time value, or text "YYYY-MM-DD[ HH:MM[:SS]]"; otherwise throws.
  DateTime AsDateTime() const;

  const std::string* Text() const noexcept { return std::get_if<std::string>(&v_); }
  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, std::int64_t, double, std::string, DateTime> v_;
};

}  // namespace pontalis::db
