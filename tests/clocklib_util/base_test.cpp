/*
 * Tests the static checks and conversions of base. These are the check-digit validators, the IPv4
 * text check, the digit-only check, path existence and the current directory. They also include
 * the clock's time encoding and decoding and the timestamp texts that DateTime prepares. Each
 * table pairs a text with its expected result, and null is tried wherever the function accepts it.
 */
#include "util/base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vexor {
namespace {

struct DigitCase {
  const char* text;
  bool valid;
};

// Only the first 11 characters are read, and all of them must be digits. Punctuation, a short text
// or a letter fails, while texts of one repeated digit pass because only the check digits are
// tested.
TEST(ValidaCPF, ChecksBothDigitsAndRejectsShortOrNonDigitTexts) {
  const DigitCase cases[] = {
      {"52998224725", true},
      {"52998224724", false},  // last digit changed
      {"52998224735", false},  // first check digit changed
      {"00000000000", true},
      {"11111111111", true},     // repeated digits pass the sums
      {"52998224725xyz", true},  // characters after the 11th ignored
      {"", false},
      {"5299822472", false},  // too short
      {"529.982.247-25", false},
      {"5299822472a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(base::validaCPF(c.text), c.valid) << c.text;
  EXPECT_FALSE(base::validaCPF(nullptr));
}

// The same rules apply over 14 digits: formatted text is refused and all zeros pass.
TEST(ValidaCNPJ, ChecksBothDigitsAndRejectsShortOrNonDigitTexts) {
  const DigitCase cases[] = {
      {"11222333000181", true},
      {"11222333000182", false},
      {"11222333000171", false},
      {"00000000000000", true},
      {"", false},
      {"1122233300018", false},
      {"11.222.333/0001-81", false},
  };
  for (const auto& c : cases) EXPECT_EQ(base::validaCNPJ(c.text), c.valid) << c.text;
}

// The check digit is whatever character comes last. A 12-character text is therefore checked on
// its 12th, while 10 characters or any non-digit fail.
TEST(ValidaPIS, ComparesTheLastCharacterWhateverTheLength) {
  const DigitCase cases[] = {
      {"12011111112", true},
      {"12011111111", false},
      {"12345678900", true},
      {"120111111102", true},  // 12 characters: the 12th is the check digit
      {"120111111120", false},
      {"", false},
      {"1201111111", false},
      {"12011111a12", false},
      {"1201111111x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(base::validaPIS(c.text), c.valid) << c.text;
}

// The text must be exactly four groups of 1 to 3 digits joined by dots, each group at most 255,
// and leading zeros are allowed. Blanks, an empty group, an extra dot or a longer fourth group all
// fail.
TEST(IsValidIpAddress, AcceptsFourPiecesOfAtMostThreeDigitsUpTo255) {
  const DigitCase cases[] = {
      {"192.168.0.1", true}, {"010.000.000.001", true}, {"255.255.255.255", true},
      {"0.0.0.0", true},     {"256.1.1.1", false},      {"1.1.1.256", false},
      {"1.2.3.4.", false},   {"1.2.3.4.5", false},      {" 192.168.0.1", false},
      {"1.2.3.1000", false}, {"192.168.0.", false},     {"192.168..1", false},
      {".1.2.3", false},     {"1.2.3", false},          {"a.b.c.d", false},
      {"", false},           {"1.2.3.4 ", false},       {"192.168.000.0011111111", false},
  };
  for (const auto& c : cases) EXPECT_EQ(base::isValidIpAddress(c.text), c.valid) << c.text;
  EXPECT_FALSE(base::isValidIpAddress(nullptr));
}

TEST(Numerico, TrueOnlyForNonEmptyDigitTexts) {
  const DigitCase cases[] = {{"0", true},   {"0123456789", true}, {"", false},   {"-1", false},
                             {"+1", false}, {"1 2", false},       {"12a", false}};
  for (const auto& c : cases) EXPECT_EQ(base::Numerico(c.text), c.valid) << c.text;
  EXPECT_FALSE(base::Numerico(nullptr));
}

TEST(CaminhoValido, TrueForExistingEntries) {
  EXPECT_TRUE(base::CaminhoValido("."));
  EXPECT_FALSE(base::CaminhoValido("no-such-entry-for-this-test"));
  EXPECT_FALSE(base::CaminhoValido(""));
  EXPECT_FALSE(base::CaminhoValido(nullptr));
}

TEST(GetCurrentPath, WritesTheDirectoryOrNothingWhenItDoesNotFit) {
  char buffer[kMaxCurrentPath];
  // On success the function returns the buffer it was given. When the directory cannot fit in two
  // bytes it returns null.
  ASSERT_EQ(base::GetCurrentPath(buffer, sizeof buffer), buffer);
  EXPECT_TRUE(base::CaminhoValido(buffer));
  char tiny[2] = {'x', 'x'};
  EXPECT_EQ(base::GetCurrentPath(tiny, sizeof tiny), nullptr);
}

// Times count seconds from 01/01/2000 on a calendar of 12 months of 31 days each. The end of 2010
// is 10 years, 11 months, 30 days and 23:59:59. That gives
// ((((10*12+11)*31+30)*24+23)*60+59)*60+59 = 353548799.
TEST(ClockTime, EncodesAndDecodesOnThe31DayCalendar) {
  EXPECT_EQ(base::EncodeTime(2000, 1, 1, 0, 0, 0), 0);
  EXPECT_EQ(base::EncodeTime(2010, 12, 31, 23, 59, 59), 353548799);
  // 30 February is representable: the calendar has 31 days in every month.
  EXPECT_EQ(base::EncodeTime(2024, 2, 30, 0, 0, 0) - base::EncodeTime(2024, 2, 29, 0, 0, 0), 86400);
  EXPECT_EQ(base::EncodeTime(2024, 3, 1, 0, 0, 0) - base::EncodeTime(2024, 2, 31, 0, 0, 0), 86400);

  char text[32];
  // With true, DecodeTime writes ddmmYYYYHHMM (12 characters); with false it writes "HH:MM:SS
  // dd/mm/YYYY" (19 characters). The return value is the length written.
  EXPECT_EQ(base::DecodeTime(353548799, text, sizeof text, true), 12);
  EXPECT_STREQ(text, "311220102359");
  EXPECT_EQ(base::DecodeTime(353548799, text, sizeof text, false), 19);
  EXPECT_STREQ(text, "23:59:59 31/12/2010");
  EXPECT_EQ(base::DecodeTime(0, text, sizeof text, false), 19);
  EXPECT_STREQ(text, "00:00:00 01/01/2000");

  char small[6];
  // A 6-byte buffer holds 5 characters plus the terminator, and the return value is that cut
  // length, 5.
  EXPECT_EQ(base::DecodeTime(353548799, small, sizeof small, true), 5);
  EXPECT_STREQ(small, "31122");
}

TEST(ClockTime, EncodeWrapsInsteadOfOverflowing) {
  // Year 9999 is far beyond 2066; the value wraps like the clock's 32-bit counter.
  std::int32_t v = base::EncodeTime(9999, 12, 31, 23, 59, 59);
  // The same formula in 64 bits, compared modulo 2^32 with the encoder's result.
  std::int64_t wide = (((((9999LL - 2000) * 12 + 11) * 31 + 30) * 24 + 23) * 60 + 59) * 60 + 59;
  EXPECT_EQ(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(wide));
}

// The fields of struct tm are counted from 0 for months and from 1900 for years, so month 11 and
// year 110 mean December 2010. tm_wday and tm_isdst, set beforehand, must stay as they were.
TEST(ClockTime, OldDecodeTimeFillsOnlyTheCalendarFields) {
  std::tm t{};
  t.tm_wday = 5;
  t.tm_isdst = 1;
  ASSERT_EQ(base::OldDecodeTime(353548799, &t), &t);
  EXPECT_EQ(t.tm_sec, 59);
  EXPECT_EQ(t.tm_min, 59);
  EXPECT_EQ(t.tm_hour, 23);
  EXPECT_EQ(t.tm_mday, 31);
  EXPECT_EQ(t.tm_mon, 11);
  EXPECT_EQ(t.tm_year, 110);
  EXPECT_EQ(t.tm_wday, 5);
  EXPECT_EQ(t.tm_isdst, 1);
}

TEST(DateTime, WritesTimestampPrefixAndSuffixOfEachKind) {
  base b;
  b.DateTime(kSufixoDia);
  // Default POSIX locale: "[mm/dd/yy HH:MM:SS] - "
  EXPECT_EQ(std::strlen(b.TimestampPrefix()), 22u) << b.TimestampPrefix();
  EXPECT_EQ(std::string(b.TimestampPrefix()).substr(18), "] - ");
  EXPECT_EQ(std::strlen(b.DateSuffix()), 9u);  // _ddmmYYYY
  b.DateTime(kSufixoMinuto);
  EXPECT_EQ(std::strlen(b.DateSuffix()), 14u);  // _ddmmYYYY_HHMM
  b.DateTime(kSufixoSegundo);
  EXPECT_EQ(std::strlen(b.DateSuffix()), 16u);  // _ddmmYYYY_HHMMSS
  b.DateTime(7);
  EXPECT_EQ(std::strlen(b.DateSuffix()), 16u);
}

}  // namespace
}  // namespace vexor
