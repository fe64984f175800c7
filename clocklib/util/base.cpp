/*
 * Implements base: static checks for registry numbers, IPv4 text and digit strings, packing and
 * unpacking of the clock's time counter, and per-object timestamp texts. DateTime refreshes those
 * texts, and TimestampPrefix and DateSuffix read them back, so a caller must run DateTime first to
 * get current text.
 */
#include "util/base.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "util/LocalTime.h"

namespace vexor {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when the first `count` characters of `text` are all digits (stops at the NUL).
bool LeadingDigits(const char* text, std::size_t count) {
  // A text shorter than count fails at its NUL, which is not a digit.
  if (text == nullptr) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!IsDigit(text[i])) return false;
  }
  return true;
}

// Check digit of a weighted sum: 0 when the remainder by 11 is 0 or 1, else 11 - remainder.
int CheckDigit(const char* text, const int* weights, std::size_t count) {
  int sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += weights[i] * (text[i] - '0');
  int r = sum % 11;
  // Remainders 0 and 1 both give 0, so every check digit is a single digit.
  return r < 2 ? 0 : 11 - r;
}

}  // namespace

// Zeroed buffers make TimestampPrefix and DateSuffix empty text until the first DateTime.
base::base() : timestamp_{}, date_suffix_{}, now_{}, local_time_{} {}

bool base::validaCPF(const char* text) {
  if (!LeadingDigits(text, 11)) return false;
  static constexpr int kW1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
  static constexpr int kW2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
  // For "52998224725" the first sum is 295, remainder 9, digit 2; the second sum is 347, remainder
  // 6, digit 5; both match.
  return text[9] - '0' == CheckDigit(text, kW1, 9) && text[10] - '0' == CheckDigit(text, kW2, 10);
}

bool base::validaCNPJ(const char* text) {
  if (!LeadingDigits(text, 14)) return false;
  static constexpr int kW1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static constexpr int kW2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  return text[12] - '0' == CheckDigit(text, kW1, 12) && text[13] - '0' == CheckDigit(text, kW2, 13);
}

bool base::validaPIS(const char* text) {
  // The first ten characters are weighted; the check digit is the text's last character.
  if (!LeadingDigits(text, 10)) return false;
  std::size_t len = std::strlen(text);
  if (len < 11) return false;
  char last = text[len - 1];
  if (!IsDigit(last)) return false;
  static constexpr int kW[] = {3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  return last - '0' == CheckDigit(text, kW, 10);
}

bool base::isValidIpAddress(const char* text) {
  if (text == nullptr) return false;
  std::string copy(text, strnlen(text, 19));
  int dots = 0;
  for (char c : copy) dots += c == '.';
  if (dots != 3) return false;

  // Empty pieces (two dots in a row, a dot at either end) are skipped, leaving fewer than four.
  std::string pieces[4];
  int found = 0;
  std::size_t start = 0;
  while (start <= copy.size() && found < 4) {
    std::size_t dot = copy.find('.', start);
    if (dot == std::string::npos) dot = copy.size();
    if (dot > start) pieces[found++] = copy.substr(start, dot - start);
    start = dot + 1;
  }
  if (found < 4) return false;
  for (const std::string& piece : pieces) {
    // The size limit runs before stoi, so stoi only ever sees at most three digits.
    if (piece.size() > 3 || !Numerico(piece.c_str()) || std::stoi(piece) > 255) return false;
  }
  return true;
}

bool base::Numerico(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (!IsDigit(*text)) return false;
  }
  return true;
}

bool base::CaminhoValido(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(path), ec);
}

char* base::GetCurrentPath(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return nullptr;
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  std::size_t limit = size < kMaxCurrentPath ? size : kMaxCurrentPath;
  // The +1 counts the NUL, which memcpy copies too.
  if (ec || cwd.size() + 1 > limit) return nullptr;
  std::memcpy(buffer, cwd.c_str(), cwd.size() + 1);
  return buffer;
}

// Each month counts as 31 days; 2000-01-02 00:00:01 gives 1 day times 86400 plus 1, that is 86401.
std::int32_t base::EncodeTime(int year, int month, int day, int hour, int minute, int second) {
  // Computed wide so that out-of-range fields wrap like the clock's 32-bit counter instead of
  // overflowing.
  std::int64_t v =
      ((((static_cast<std::int64_t>(year) - 2000) * 12 + (month - 1)) * 31 + (day - 1)) * 24 +
       hour) *
          60 +
      minute;
  v = v * 60 + second;
  // Going through uint32 keeps the low 32 bits, so values past the range wrap instead of
  // overflowing.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

namespace {

struct ClockFields {
  int year, month, day, hour, minute, second;
};

// Reverses EncodeTime with unsigned division, so negative values read as large counts; the year
// can reach 2133.
ClockFields Split(std::int32_t value) {
  std::uint32_t v = static_cast<std::uint32_t>(value);
  ClockFields f{};
  f.second = static_cast<int>(v % 60);
  v /= 60;
  f.minute = static_cast<int>(v % 60);
  v /= 60;
  f.hour = static_cast<int>(v % 24);
  v /= 24;
  f.day = static_cast<int>(v % 31) + 1;
  v /= 31;
  f.month = static_cast<int>(v % 12) + 1;
  f.year = static_cast<int>(v / 12) + 2000;
  return f;
}

}  // namespace

// 86401 gives "020120000000" when compact and "00:00:01 02/01/2000" otherwise.
int base::DecodeTime(std::int32_t value, char* buffer, std::size_t size, bool compact) {
  if (buffer == nullptr || size == 0) return 0;
  ClockFields f = Split(value);
  int n = compact ? std::snprintf(buffer, size, "%02d%02d%04d%02d%02d", f.day, f.month, f.year,
                                  f.hour, f.minute)
                  : std::snprintf(buffer, size, "%02d:%02d:%02d %02d/%02d/%04d", f.hour, f.minute,
                                  f.second, f.day, f.month, f.year);
  if (n < 0) return 0;
  // When snprintf cut the text, it reports the full length, so the count is clipped to what fits.
  return static_cast<std::size_t>(n) < size ? n : static_cast<int>(size - 1);
}

// Week day, year day and daylight flag are left as the caller had them.
std::tm* base::OldDecodeTime(std::int32_t value, std::tm* out) {
  if (out == nullptr) return nullptr;
  ClockFields f = Split(value);
  out->tm_sec = f.second;
  out->tm_min = f.minute;
  out->tm_hour = f.hour;
  out->tm_mday = f.day;
  out->tm_mon = f.month - 1;
  out->tm_year = f.year - 1900;
  return out;
}

void base::DateTime(int suffix_kind) {
  now_ = std::time(nullptr);
  // A failed conversion falls back to all-zero fields rather than leaving stale ones.
  if (!LocalTime(now_, &local_time_)) local_time_ = std::tm{};
  // %x and %X follow the current locale; strftime returns 0 when the text does not fit, leaving an
  // empty prefix.
  if (std::strftime(timestamp_, sizeof timestamp_, "[%x %X] - ", &local_time_) == 0) {
    timestamp_[0] = '\0';
  }
  // Any kind other than minute or day gets the seconds form.
  const char* format = suffix_kind == kSufixoMinuto ? "_%d%m%Y_%H%M"
                       : suffix_kind == kSufixoDia  ? "_%d%m%Y"
                                                    : "_%d%m%Y_%H%M%S";
  if (std::strftime(date_suffix_, sizeof date_suffix_, format, &local_time_) == 0) {
    date_suffix_[0] = '\0';
  }
}

}  // namespace vexor
