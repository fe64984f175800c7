#ifndef VEXOR_UTIL_BASE_H
#define VEXOR_UTIL_BASE_H

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace vexor {

// Suffix kinds of dated file names (see DateTime).
inline constexpr int kSufixoMinuto = 1;   // "_%d%m%Y_%H%M"
inline constexpr int kSufixoDia = 2;      // "_%d%m%Y": one file per day
inline constexpr int kSufixoSegundo = 0;  // "_%d%m%Y_%H%M%S" (any other value too)

// Largest current-directory text GetCurrentPath writes, NUL included.
inline constexpr std::size_t kMaxCurrentPath = 260;

// Validation, packed clock time and the timestamp texts of the library's files.
//
// The clock time value counts seconds since 2000-01-01 00:00:00 on a calendar of
// 31-day months and 12-month years (372 days).
class base {
 public:
  base();
  virtual ~base() = default;

  // Check digits of the registry numbers. Texts shorter than the digits a check
  // reads, or with non-digits among them, are invalid.
  static bool validaCPF(const char* text);
  static bool validaCNPJ(const char* text);
  static bool validaPIS(const char* text);
  // Dotted IPv4 text: four pieces of 1-3 digits, each at most 255.
  static bool isValidIpAddress(const char* text);
  // True for a non-null, non-empty text of decimal digits only.
  static bool Numerico(const char* text);
  // True when a file or directory of that name exists.
  static bool CaminhoValido(const char* path);
  // Writes the current working directory into `buffer` (at most
  // min(size, kMaxCurrentPath) bytes with the NUL); nullptr when it does not fit.
  static char* GetCurrentPath(char* buffer, std::size_t size);

  static std::int32_t EncodeTime(int year, int month, int day, int hour, int minute, int second);
  // Compact "%02d%02d%04d%02d%02d" (day, month, year, hour, minute) or
  // "%02d:%02d:%02d %02d/%02d/%04d" (hour, minute, second, day, month, year).
  // Returns the characters written (the text is cut to fit `size`).
  static int DecodeTime(std::int32_t value, char* buffer, std::size_t size, bool compact);
  // Fills seconds, minutes, hours, mday (1-31), mon (0-11) and year (since 1900) only.
  static std::tm* OldDecodeTime(std::int32_t value, std::tm* out);

  // Takes the current local time and rewrites the timestamp prefix "[%x %X] - "
  // and the date suffix of the given kind.
  void DateTime(int suffix_kind);
  const char* TimestampPrefix() const { return timestamp_; }
  const char* DateSuffix() const { return date_suffix_; }

 private:
  char timestamp_[80];
  char date_suffix_[80];
  std::time_t now_;
  std::tm local_time_;
};

}  // namespace vexor

#endif
