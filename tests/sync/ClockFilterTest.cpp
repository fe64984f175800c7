// CLOCKS: which clocks an instance may serve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/ClockFilter.h"

namespace pontalis {
namespace {

// One row: a CLOCKS setting, a clock's address and serial, and whether a filter built from that
// setting should accept the clock.
struct Case {
  const char* setting;
  const char* ip;
  const char* serial;
  bool matches;
};

// The table expects "*" or an empty setting to accept every clock, comma-separated entries to be
// IPv4 ranges, bare addresses or serials, a clock to pass when its address or serial matches any
// entry, and serials to compare with leading zeros ignored.
TEST(ClockFilter, MatchesRangesAndSerials) {
  const Case cases[] = {
      {"*", "10.0.0.1", "1", true},
      {"", "10.0.0.1", "1", true},
      {"  *  ", "", "", true},
      {"10.1.0.0/16", "10.1.255.7", "9", true},
      {"10.1.0.0/16", "10.2.0.1", "9", false},
      {"10.1.2.3/16", "10.1.9.9", "9", true},     // host bits are ignored
      {"192.168.5.7", "192.168.5.7", "9", true},  // a bare address is a /32
      {"192.168.5.7", "192.168.5.8", "9", false},
      {"0.0.0.0/0", "203.0.113.9", "9", true},
      {"10.0.0.0/8, 00071000000000001", "172.16.0.1", "71000000000001", true},
      {"00071000000000001", "172.16.0.1", "00071000000000002", false},
      {"10.0.0.0/8,ABC123", "172.16.0.1", "ABC123", true},
      {"10.0.0.0/8", "10.0.0.1 ", " 5", true},  // blanks around the row's values
      {"10.0.0.0/8", "10.0.0.256", "5", false},
      {"10.0.0.0/8", "", "", false},
      {"10.0.0.0/8,*", "172.16.0.1", "5", true},
      // Malformed entries match nothing and do not widen the filter.
      {"10.0.0.0/33", "10.0.0.1", "5", false},
      {"10.0.0/8", "10.0.0.1", "5", false},
      {"serial with blank", "10.0.0.1", "serial with blank", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClockFilter(c.setting).Matches(c.ip, c.serial), c.matches)
        << "CLOCKS=" << c.setting << " ip=" << c.ip << " serial=" << c.serial;
  }
}

TEST(ClockFilter, ReportsEachMalformedEntryOnce) {
  // Of the seven pieces the blank one is skipped without a report and "00071" is taken as a
  // serial, leaving four problems in setting order while the good entries still match.
  const ClockFilter filter("10.0.0.0/8, 10.0.0.0/40, 300.1.2.3/24, ,1.2.3/8, x-y, 00071");
  ASSERT_EQ(filter.Problems().size(), 4u);
  EXPECT_NE(filter.Problems()[0].find("\"10.0.0.0/40\""), std::string::npos);
  EXPECT_NE(filter.Problems()[1].find("\"300.1.2.3/24\""), std::string::npos);
  EXPECT_NE(filter.Problems()[2].find("\"1.2.3/8\""), std::string::npos);
  EXPECT_NE(filter.Problems()[3].find("\"x-y\""), std::string::npos);
  EXPECT_TRUE(filter.Matches("10.9.9.9", ""));
  EXPECT_TRUE(filter.Matches("", "71"));
  EXPECT_TRUE(ClockFilter("*").Problems().empty());
}

TEST(ClockFilter, Ipv4TextIsStrict) {
  std::uint32_t address = 0;
  EXPECT_TRUE(ParseIpv4("255.255.255.255", &address));
  EXPECT_EQ(address, 0xFFFFFFFFu);
  // Each rejected text breaks one rule: exactly four dot-separated decimal parts, each 0 to 255 in
  // at most three digits, with nothing before, after or between them.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1..2.3", "1.2.3.4 ", "+1.2.3.4", "1.2.3.0004",
                          "a.b.c.d", "256.0.0.0", "1.2.3.4/8"}) {
    EXPECT_FALSE(ParseIpv4(bad, &address)) << bad;
  }
}

}  // namespace
}  // namespace pontalis
