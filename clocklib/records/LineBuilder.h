// Text lines of the export and list files, built without printf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vexor::records {

// Builds one line in a caller's buffer without printf: the AFD files carry a
// line per record, and formatting dominated the cost of an export. Every
// write is bounded by the buffer; the length counts what the whole line
// would take, as snprintf's does.
class LineBuilder {
 public:
  // `size` is at least 1: the NUL always has its place.
  LineBuilder(char* out, std::size_t size) : out_(out), next_(out), last_(out + size - 1) {}

  void Char(char c) {
    if (next_ < last_) *next_++ = c;
    ++length_;
  }
  void Text(std::string_view text) {
    const auto room = static_cast<std::size_t>(last_ - next_);
    const std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(next_, text.data(), n);
    next_ += n;
    length_ += text.size();
  }
  // "%-Ns": the text, then blanks up to `width` characters; never cut.
  void Padded(std::string_view text, std::size_t width) {
    Text(text);
    for (std::size_t i = text.size(); i < width; ++i) Char(' ');
  }
  // As Padded, for a text that came from a device record: its control characters are written
  // as blanks, so that one record stays one line.
  void PaddedField(std::string_view text, std::size_t width) {
    for (char c : text) FieldChar(c);
    for (std::size_t i = text.size(); i < width; ++i) Char(' ');
  }
  void FieldChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    Char(u < 0x20 || u == 0x7F ? ' ' : c);
  }
  // Two decimal digits of a value 0 to 99.
  void TwoDigits(std::uint32_t value) {
    if (last_ - next_ >= 2) {
      next_[0] = static_cast<char>('0' + value / 10);
      next_[1] = static_cast<char>('0' + value % 10);
      next_ += 2;
      length_ += 2;
      return;
    }
    Char(static_cast<char>('0' + value / 10));
    Char(static_cast<char>('0' + value % 10));
  }
  // "%0Nu": decimal digits, zero-padded on the left to at least `width`.
  void Digits(std::uint32_t value, std::size_t width) {
    if (width == 9 && value < 1000000000u && last_ - next_ >= 9) {
      // The NSR column: exactly nine digits, written from the right.
      for (int i = 8; i >= 0; --i, value /= 10) next_[i] = static_cast<char>('0' + value % 10);
      next_ += 9;
      length_ += 9;
      return;
    }
    char digits[10];
    std::size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (std::size_t i = n; i < width; ++i) Char('0');
    while (n > 0) Char(digits[--n]);
  }
  // Date DDMMYYYY, then "|", then time hhmm, of a packed clock time: the
  // first 8 and the last 4 characters of its compact text "%02d%02d%04d%02d%02d".
  void DateBarTime(std::uint32_t packed) {
    std::uint32_t v = packed / 60;  // seconds are not written
    const std::uint32_t minute = v % 60;
    v /= 60;
    const std::uint32_t hour = v % 24;
    v /= 24;
    const std::uint32_t day = v % 31 + 1;
    v /= 31;
    const std::uint32_t month = v % 12 + 1;
    const std::uint32_t year = v / 12 + 2000;  // 2000 to 2133: always 4 digits
    TwoDigits(day);
    TwoDigits(month);
    TwoDigits(year / 100);
    TwoDigits(year % 100);
    Char('|');
    TwoDigits(hour);
    TwoDigits(minute);
  }

  // The whole line fits the buffer with its NUL.
  bool Fits() const { return length_ == static_cast<std::size_t>(next_ - out_); }
  // NUL-terminates; the line's length, cut to what the buffer holds.
  int Finish() {
    *next_ = '\0';
    return static_cast<int>(next_ - out_);
  }

 private:
  char* out_;
  char* next_;
  char* last_;              // the place of the NUL when the line fills the buffer
  std::size_t length_ = 0;  // of the whole line, written or not
};

}  // namespace vexor::records
