#include "drivers/AsciiFallback.h"

namespace pontalis {
namespace {

// Plain letter for U+00C0..U+00FF; '?' where Latin-1 has no plain fallback.
constexpr char kLatin1Upper[] =
    "AAAAAAACEEEEIIII"   // C0-CF (C6 = AE ligature -> A)
    "DNOOOOO?OUUUUY??"   // D0-DF (D7 multiplication sign, DE thorn, DF sharp s)
    "aaaaaaaceeeeiiii"   // E0-EF
    "dnooooo?ouuuuy?y";  // F0-FF (F7 division sign, FE thorn)

char Fallback(char32_t cp) {
  if (cp >= 0xC0 && cp <= 0xFF) return kLatin1Upper[cp - 0xC0];
  switch (cp) {
    case 0xAA:
      return 'a';  // feminine ordinal
    case 0xBA:
      return 'o';  // masculine ordinal
    case 0xB2:
      return '2';
    case 0xB3:
      return '3';
    case 0xB9:
      return '1';
    default:
      return '?';
  }
}

// Number of continuation bytes a UTF-8 lead byte announces; 0 for a byte that
// cannot open a sequence (continuation bytes, overlong leads C0/C1, F5-FF).
size_t ContinuationCount(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

}  // namespace

std::string AsciiFallback(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    const size_t extra = ContinuationCount(lead);
    bool ok = extra > 0 && i + extra < utf8.size();
    char32_t cp = lead & (0x3F >> extra);
    for (size_t n = 1; ok && n <= extra; ++n) {
      const unsigned char cont = static_cast<unsigned char>(utf8[i + n]);
      ok = (cont & 0xC0) == 0x80;
      cp = (cp << 6) | (cont & 0x3F);
    }
    if (!ok) {
      out += '?';
      ++i;  // resynchronise on the next byte
      continue;
    }
    out += Fallback(cp);
    i += extra + 1;
  }
  return out;
}

}  // namespace pontalis
