// The endpoint's own reading of a request head: bounds, malformed lines,
// every truncation of a valid head, and the declared body length.
#include <gtest/gtest.h>

#include <string>

#include "status/HttpHead.h"

namespace pontalis::status {
namespace {

// Going by the cases below, the first bound is passed by a request line of 45 bytes ("GET /" plus
// 40 letters), which gives 414, and the second by a head over 128 bytes, which gives 431.
constexpr HttpHeadLimits kSmall{32, 128};

// Joins `times` copies of `text`; a count of zero or less gives an empty string.
std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// The head ends at a bare "\n" after "Origin:\r\n", the value "  12 " is trimmed around its
// digits, and names match in any case ("HOST").
TEST(HttpHead, ReadsAValidHeadAndEveryTruncationWaitsForMore) {
  const std::string text =
      "POST /api/collect?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8787\r\ncontent-length:  12 \r\n"
      "Origin:\r\n\n{\"body\":1}";
  HttpHead head;
  ASSERT_EQ(ParseHttpHead(text, {}, &head).kind, HeadResult::kComplete);
  EXPECT_EQ(head.method, "POST");
  EXPECT_EQ(head.target, "/api/collect?x=1");
  EXPECT_EQ(head.path, "/api/collect");
  EXPECT_EQ(head.Header("HOST"), "127.0.0.1:8787");
  // A header present with an empty value reads as "", and an absent one reads as nullopt.
  EXPECT_EQ(head.Header("Origin"), "");
  EXPECT_EQ(head.Header("Authorization"), std::nullopt);
  // `size` counts the bytes up to and including the blank line, which is where the body starts.
  EXPECT_EQ(head.size, text.find('{'));
  EXPECT_EQ(DeclaredBodyLength(head), 12u);
  // Every shorter prefix, the empty string included, must ask for more rather than fail. The same
  // `head` is reused across the calls.
  for (size_t n = 0; n < head.size; ++n) {
    EXPECT_EQ(ParseHttpHead(text.substr(0, n), {}, &head).kind, HeadResult::kIncomplete) << n;
  }
}

// The 90-byte header stays incomplete because 16 + 93 = 109 bytes is still under 128, while 20
// lines of 12 bytes give 240.
TEST(HttpHead, BoundsAndMalformedLinesGiveTheirStatus) {
  struct Case {
    std::string text;
    HeadResult::Kind kind;
    int status;
  } cases[] = {
      {"GET /" + std::string(40, 'a'), HeadResult::kError, 414},
      {"GET /" + std::string(40, 'a') + " HTTP/1.1\r\n\r\n", HeadResult::kError, 414},
      {"GET / HTTP/1.1\r\nX: " + std::string(200, 'b'), HeadResult::kError, 431},
      {"GET / HTTP/1.1\r\n" + Repeated("X-Short: 1\r\n", 20) + "\r\n", HeadResult::kError, 431},
      {"GET / HTTP/1.1\r\nX: " + std::string(90, 'b'), HeadResult::kIncomplete, 0},
      {"GET / HTTP/2.0\r\n\r\n", HeadResult::kError, 400},
      {"GET  / HTTP/1.1\r\n\r\n", HeadResult::kError, 400},
      {"G(T / HTTP/1.1\r\n\r\n", HeadResult::kError, 400},
      {"GET /a\x01 HTTP/1.1\r\n\r\n", HeadResult::kError, 400},
      {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", HeadResult::kError, 400},
      {"GET / HTTP/1.1\r\nX: 1\r\n folded\r\n\r\n", HeadResult::kError, 400},
      {"GET / HTTP/1.1\r\nX: a\x7f\r\n\r\n", HeadResult::kError, 400},
      {"GET / HTTP/1.0\r\n\r\n", HeadResult::kComplete, 0},
  };
  for (const Case& c : cases) {
    HttpHead head;
    const HeadResult result = ParseHttpHead(c.text, kSmall, &head);
    EXPECT_EQ(result.kind, c.kind) << c.text;
    EXPECT_EQ(result.status, c.status) << c.text;
  }
}

// No header means 0. Repeats that agree count once, and repeats that differ, signs, hex, empty
// values, Transfer-Encoding, and values beyond 64 bits (10737418240 fits, twenty nines do not) all
// give nullopt.
TEST(HttpHead, DeclaredLengthIsPlainDecimalAndUnambiguous) {
  struct Case {
    const char* headers;
    std::optional<unsigned long long> length;
  } cases[] = {
      {"", 0},
      {"Content-Length: 0\r\n", 0},
      {"Content-Length: 10737418240\r\n", 10737418240ULL},
      {"Content-Length: 5\r\ncontent-length: 5\r\n", 5},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", std::nullopt},
      {"Content-Length: -1\r\n", std::nullopt},
      {"Content-Length: 0x10\r\n", std::nullopt},
      {"Content-Length: 99999999999999999999\r\n", std::nullopt},
      {"Content-Length: \r\n", std::nullopt},
      {"Transfer-Encoding: chunked\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    HttpHead head;
    // Each case is wrapped in a minimal request line and closed with the blank line, and parsed
    // with the default limits.
    const std::string text = std::string("POST / HTTP/1.1\r\n") + c.headers + "\r\n";
    ASSERT_EQ(ParseHttpHead(text, {}, &head).kind, HeadResult::kComplete) << c.headers;
    EXPECT_EQ(DeclaredBodyLength(head), c.length) << c.headers;
  }
}

}  // namespace
}  // namespace pontalis::status
