// STATUS_ADDRESS and STATUS_TOKEN: where the endpoint may listen, and the
// bearer check.
#include <gtest/gtest.h>

#include "status/StatusAddress.h"

namespace pontalis::status {
namespace {

TEST(StatusAddress, Plans) {
  struct Case {
    std::string address, token;
    bool enabled;
    std::string host;
    int port;
  } cases[] = {
      {"127.0.0.1:8787", "", true, "127.0.0.1", 8787},
      {"127.10.0.3:1", "", true, "127.10.0.3", 1},
      {"localhost:9000", "", true, "localhost", 9000},
      {"[::1]:8787", "", true, "::1", 8787},
      {"OFF", "", false, "", 0},
      {"off", "t", false, "", 0},
      {"0.0.0.0:8787", "", false, "", 0},
      {"0.0.0.0:8787", "secret", true, "0.0.0.0", 8787},
      {"192.168.1.5:80", "", false, "", 0},
      {"128.0.0.1:80", "", false, "", 0},
      {"127.0.0.1", "", false, "", 0},
      {"127.0.0.1:", "", false, "", 0},
      {"127.0.0.1:65536", "", false, "", 0},
      {"127.0.0.1:80x", "", false, "", 0},
      {"::1:8787", "", false, "", 0},
      {":8787", "", false, "", 0},
      {"127.0.0.256:80", "", false, "", 0},
  };
  for (const Case& c : cases) {
    const EndpointPlan plan = PlanEndpoint(c.address, c.token);
    EXPECT_EQ(plan.enabled, c.enabled) << c.address;
    if (plan.enabled) {
      EXPECT_EQ(plan.host, c.host) << c.address;
      EXPECT_EQ(plan.port, c.port) << c.address;
      EXPECT_EQ(plan.token, c.token) << c.address;
    } else {
      // Every disabled plan carries a reason in why.
      EXPECT_FALSE(plan.why.empty()) << c.address;
    }
  }
  // For a non-loopback address without a token, the reason names STATUS_TOKEN.
  EXPECT_NE(PlanEndpoint("10.0.0.1:80", "").why.find("STATUS_TOKEN"), std::string::npos);
}

// An empty expected token accepts any header. Otherwise only the exact, case-sensitive "Bearer "
// prefix followed by the exact token matches; a token one character short, long or different
// fails.
TEST(StatusAddress, Bearer) {
  EXPECT_TRUE(BearerMatches("", ""));
  EXPECT_TRUE(BearerMatches("", "Bearer whatever"));
  EXPECT_TRUE(BearerMatches("abc", "Bearer abc"));
  for (const char* header :
       {"", "Bearer ab", "Bearer abcd", "bearer abc", "Basic abc", "Bearer abd", "abc"}) {
    EXPECT_FALSE(BearerMatches("abc", header)) << header;
  }
}

}  // namespace
}  // namespace pontalis::status
