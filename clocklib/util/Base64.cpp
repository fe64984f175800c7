/*
 * Encodes bytes as base64 text in groups of 3 bytes to 4 characters, and decodes text by gathering
 * 6-bit values until 4 characters make a group of up to 3 bytes.
 */
#include "util/Base64.h"

#include <cstdint>

namespace vexor {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of an alphabet character; -1 for any other character.
int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

int Base64::base64_encode(const unsigned char* data, std::size_t length, char* out,
                          std::size_t out_size) {
  if (out == nullptr || out_size < EncodedSize(length) || (length > 0 && data == nullptr)) {
    return -1;
  }
  std::size_t o = 0;
  for (std::size_t i = 0; i < length; i += 3) {
    std::size_t left = length - i;
    // Packs up to 3 bytes into 24 bits; for "Man" the group is 0x4D616E, whose 6-bit pieces 19,
    // 22, 5 and 46 give "TWFu".
    std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (left > 2) group |= data[i + 2];
    out[o++] = kAlphabet[(group >> 18) & 0x3F];
    out[o++] = kAlphabet[(group >> 12) & 0x3F];
    // A last group of 1 byte gets two "=", for example "M" gives "TQ==", and a last group of 2
    // bytes gets one.
    out[o++] = left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out[o++] = left > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  // EncodedSize counts this NUL, so the size check above leaves room for it.
  out[o] = '\0';
  return static_cast<int>(o);
}

int Base64::base64_decode(const char* text, unsigned char* out, std::size_t out_size) {
  if (text == nullptr) return -1;
  std::size_t written = 0;
  std::uint32_t group = 0;
  int in_group = 0;
  int padding = 0;  // padding marks seen so far in the whole text
  for (; *text != '\0'; ++text) {
    char c = *text;
    if (c == '\n' || c == '\r' || c == ' ') continue;
    int v;
    if (c == '=') {
      v = 0;
      ++padding;
    } else {
      v = Value(c);
      if (v < 0) return -1;
    }
    // "=" adds six zero bits, so a padded group still shifts into the same 24-bit layout.
    group = (group << 6) | static_cast<std::uint32_t>(v);
    if (++in_group < 4) continue;
    // With "TQ==" two marks were seen, so only the top byte is kept.
    std::size_t bytes = padding == 0 ? 3 : padding == 1 ? 2 : 1;
    // out is checked only when a full group is ready, so an empty text answers 0 even with a null
    // out.
    if (out == nullptr || written + bytes > out_size) return -1;
    out[written++] = static_cast<unsigned char>(group >> 16);
    if (bytes > 1) out[written++] = static_cast<unsigned char>(group >> 8);
    if (bytes > 2) out[written++] = static_cast<unsigned char>(group);
    group = 0;
    in_group = 0;
  }
  return static_cast<int>(written);
}

}  // namespace vexor
