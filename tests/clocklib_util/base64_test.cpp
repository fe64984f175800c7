/*
 * Checks Base64's encoder and decoder through two helpers. Encode sizes its output with
 * EncodedSize and expects every byte to be used except a final NUL. Decode returns the decoder's
 * result code together with the bytes it produced. The cases cover the reference vectors, all 256
 * byte values, blanks and line breaks, partial groups, foreign characters and buffers that are too
 * small, where the functions return -1.
 */
#include "util/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexor {
namespace {

struct Vector {
  std::string plain;
  std::string encoded;
};

// RFC 4648 section 10.
const Vector kRfcVectors[] = {{"", ""},
                              {"f", "Zg=="},
                              {"fo", "Zm8="},
                              {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};

std::string Encode(const std::string& plain) {
  // Filling with 'x' makes a missing terminator show up. EncodedSize must count the NUL, while the
  // return value excludes it: 4 input bytes give 8 characters and a size of 9.
  std::vector<char> out(Base64::EncodedSize(plain.size()), 'x');
  int n = Base64::base64_encode(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                out.data(), out.size());
  EXPECT_EQ(n, static_cast<int>(out.size() - 1));
  EXPECT_EQ(out[out.size() - 1], '\0');
  return std::string(out.data());
}

// Decodes into a buffer of `capacity` bytes; returns the result code and the bytes.
std::pair<int, std::string> Decode(const char* text, std::size_t capacity = 64) {
  std::vector<unsigned char> out(capacity);
  int n = Base64::base64_decode(text, out.data(), out.size());
  // A result of 0 or below yields no bytes, so on -1 only the code is worth comparing.
  return {n, n > 0 ? std::string(out.begin(), out.begin() + n) : std::string()};
}

TEST(Base64, RfcVectorsRoundTrip) {
  for (const auto& v : kRfcVectors) {
    EXPECT_EQ(Encode(v.plain), v.encoded) << v.plain;
    auto [n, bytes] = Decode(v.encoded.c_str());
    EXPECT_EQ(n, static_cast<int>(v.plain.size())) << v.encoded;
    EXPECT_EQ(bytes, v.plain);
  }
}

TEST(Base64, EncodesEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string text = Encode(all);
  // A capacity of exactly 256 also shows that decoding needs no spare room.
  auto [n, bytes] = Decode(text.c_str(), 256);
  EXPECT_EQ(n, 256);
  EXPECT_EQ(bytes, all);
}

TEST(Base64, EncodeRefusesAnOutputTooSmall) {
  const unsigned char data[] = {1, 2, 3, 4};
  char out[8];  // needs 9
  EXPECT_EQ(Base64::base64_encode(data, sizeof data, out, sizeof out), -1);
}

// Spaces, CR and LF are skipped anywhere in the text. A tab, or any character outside the standard
// alphabet, makes the whole call return -1.
TEST(Base64, DecodeSkipsLineBreaksAndBlanksButRefusesOtherCharacters) {
  EXPECT_EQ(Decode("Zm9v\r\nYmFy\n"), std::make_pair(6, std::string("foobar")));
  EXPECT_EQ(Decode(" Zm 9v YmFy "), std::make_pair(6, std::string("foobar")));
  EXPECT_EQ(Decode("Zm9v\tYmFy").first, -1);
  EXPECT_EQ(Decode("Zm9v*").first, -1);
  EXPECT_EQ(Decode("Zm9v-_").first, -1);  // URL-safe alphabet is foreign here
}

// Five or seven characters leave 1 or 3 characters after the last full group of four. These are
// dropped without error, so only the 3 bytes of "foo" are returned.
TEST(Base64, DecodeDropsAFinalPartialGroup) {
  EXPECT_EQ(Decode("Zm9vY"), std::make_pair(3, std::string("foo")));
  EXPECT_EQ(Decode("Zm9vYmF"), std::make_pair(3, std::string("foo")));
}

TEST(Base64, DecodeKeepsBytesWrittenBeforeAForeignCharacter) {
  unsigned char out[8] = {};
  // The bytes of the complete group before the bad character are already in the output when -1
  // comes back.
  EXPECT_EQ(Base64::base64_decode("Zm9v!", out, sizeof out), -1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "foo");
}

TEST(Base64, DecodeNeverWritesPastItsOutput) {
  // Six decoded bytes cannot fit in five, so the call returns -1 instead of writing the sixth
  // byte.
  EXPECT_EQ(Decode("Zm9vYmFy", 5).first, -1);
  EXPECT_EQ(Decode("Zm9vYmFy", 6).first, 6);
}

}  // namespace
}  // namespace vexor
