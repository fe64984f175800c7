/*
 * Reads a Value as text, integer, real or date-time, converting between the alternatives of its
 * variant where a rule allows and throwing DatabaseError where none does. AsReal hands text to
 * AsInteger, and every error message is built from AsString, so the text form decides what a
 * failure shows. A DateTime left at its defaults sits at midnight on 30 December 1899, the base
 * day that TimeOnBaseDay builds on.
 */
#include "sync/db/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "sync/db/DatabaseError.h"

namespace pontalis::db {
namespace {

// Only spaces and tabs are stripped, so a value such as "12\n" still fails to parse.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Succeeds only when the whole view is consumed, so "1a" fails. An empty view fails because
// from_chars finds no digits.
bool ParseInt(std::string_view text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::string DateTime::ToIso() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return buf;
}

// Year, month and day keep their defaults, so the result always falls on 1899-12-30.
DateTime TimeOnBaseDay(int hour, int minute, int second) {
  DateTime value;
  value.hour = hour;
  value.minute = minute;
  value.second = second;
  return value;
}

bool Value::Is(DataType type) const noexcept {
  switch (type) {
    case DataType::Integer:
      return std::holds_alternative<std::int64_t>(v_);
    case DataType::Real:
      return std::holds_alternative<double>(v_);
    case DataType::Text:
      return std::holds_alternative<std::string>(v_);
    case DataType::DateTime:
      return std::holds_alternative<DateTime>(v_);
  }
  // Reached only for a DataType outside the four enumerators.
  return false;
}

std::string Value::AsString() const {
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v_)) {
    std::ostringstream out;
    // Fifteen significant digits print 0.1 as "0.1" rather than its binary expansion, and print
    // 1e20 as "1e+20".
    out.precision(15);
    out << *d;
    return out.str();
  }
  if (const auto* s = std::get_if<std::string>(&v_)) return *s;
  if (const auto* t = std::get_if<DateTime>(&v_)) return t->ToIso();
  // A null value reads as the empty string.
  return {};
}

std::int64_t Value::AsInteger() const {
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  if (const auto* d = std::get_if<double>(&v_)) {
    // The 9.2e18 bound keeps the cast below the int64 maximum of about 9.22e18, so 1e19 throws.
    // The cast truncates toward zero, so -2.7 gives -2.
    if (!std::isfinite(*d) || std::fabs(*d) > 9.2e18) {
      throw DatabaseError("'" + AsString() + "' não é um valor inteiro válido");
    }
    return static_cast<std::int64_t>(*d);
  }
  if (const auto* s = std::get_if<std::string>(&v_)) {
    std::string_view text = Trimmed(*s);
    // from_chars rejects a leading '+', so it is dropped first: " +42 " reads as 42.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
      throw DatabaseError("'" + *s + "' não é um valor inteiro válido");
    }
    return value;
  }
  if (std::holds_alternative<DateTime>(v_)) {
    throw DatabaseError("'" + AsString() + "' não é um valor inteiro válido");
  }
  // Only null is left at this point, and it reads as 0.
  return 0;
}

double Value::AsReal() const {
  if (const auto* d = std::get_if<double>(&v_)) return *d;
  // Text goes on to AsInteger, so "7" reads as 7.0 and "7.5" throws.
  if (IsNull()) return 0.0;
  return static_cast<double>(AsInteger());
}

DateTime Value::AsDateTime() const {
  if (const auto* t = std::get_if<DateTime>(&v_)) return *t;
  if (const auto* s = std::get_if<std::string>(&v_)) {
    // "YYYY-MM-DD", optionally followed by " HH:MM" and ":SS" (a fraction is ignored).
    std::string_view text = Trimmed(*s);
    DateTime value;
    // Fixed offsets: "2021-03-03 08:05:30" gives year [0,4), month [5,7) and day [8,10), with
    // dashes required at 4 and 7.
    bool ok = text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
              ParseInt(text.substr(0, 4), value.year) && ParseInt(text.substr(5, 2), value.month) &&
              ParseInt(text.substr(8, 2), value.day);
    value.hour = value.minute = value.second = 0;
    // Text longer than a date needs at least "YYYY-MM-DD HH:MM". A 'T' is accepted in place of the
    // blank, so "2021-03-03 08" throws.
    if (ok && text.size() > 10) {
      ok = text.size() >= 16 && (text[10] == ' ' || text[10] == 'T') && text[13] == ':' &&
           ParseInt(text.substr(11, 2), value.hour) && ParseInt(text.substr(14, 2), value.minute);
      // From 19 characters on, the seconds are read and the rest is ignored, so
      // "2021-03-03T08:05:30.5" gives 08:05:30.
      if (ok && text.size() >= 19)
        ok = text[16] == ':' && ParseInt(text.substr(17, 2), value.second);
    }
    if (ok) return value;
  }
  // Null, numbers and text that failed the checks all end here. For null the message shows ''.
  throw DatabaseError("'" + AsString() + "' não é uma data e hora válida");
}

}  // namespace pontalis::db
