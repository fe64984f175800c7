// The clocks' history: what a cycle adds, what a restart keeps, what ages
// out, and when a clock counts as quiet in its usual hours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestDirs.h"
#include "status/ClockHistory.h"

namespace pontalis::status {
namespace {

using std::chrono::hours;

CycleOutcome Imported(const std::string& serial, long long n, TimePoint ended) {
  CycleOutcome cycle;
  cycle.ended = ended;
  ClockOutcome o;
  o.numero_serie = serial;
  o.collected = n >= 0;
  o.imported = n > 0 ? n : 0;
  cycle.collection.clocks.push_back(o);
  return cycle;
}

TEST(ClockHistory, SurvivesARestartAndStaysBounded) {
  test::TempDir dir;
  const std::string path = dir.File(kHistoryFileName);
  const TimePoint now = std::chrono::system_clock::now();
  {
    ClockHistory history(path);
    ASSERT_TRUE(history.Load(nullptr));
    // Forty days of 10 punches a day, then 3 today and an offline spell.
    for (int day = 40; day >= 1; --day) {
      const TimePoint that_day = LocalMidnight(LocalMidnight(now) - hours(24 * day) + hours(12));
      history.Record(Imported("A", 10, that_day + hours(9)), {}, {});
    }
    history.Record(Imported("A", 3, now), {{"A", true}}, {{"A", now - hours(1)}});
    history.Record(Imported("A", 0, now + std::chrono::minutes(1)), {{"A", false}}, {});
    history.Prune(now);
    ASSERT_FALSE(history.Save());
  }
  ClockHistory again(path);
  std::string problem;
  ASSERT_TRUE(again.Load(&problem)) << problem;
  const auto view = again.View("A", now);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->total, 403) << "the total counts everything ever stored";
  EXPECT_EQ(view->today, 3);
  EXPECT_EQ(view->yesterday, 10);
  EXPECT_EQ(view->last_days, (std::vector<long long>{10, 10, 10, 10, 10, 10, 3}));
  ASSERT_EQ(view->offline.size(), 1u);
  EXPECT_EQ(view->offline[0].from, TimePoint(std::chrono::duration_cast<std::chrono::seconds>(
                                       (now - hours(1)).time_since_epoch())));
  EXPECT_TRUE(view->offline[0].to.has_value());
  // Nothing older than 35 days is kept: the file holds at most 35 days of
  // hours with punches, plus today's.
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pairs = 0;
  for (size_t at = text.find("[", text.find("\"hours\"") + 9); at != std::string::npos;
       at = text.find("[", at + 1)) {
    if (at > text.find("\"offline\"")) break;
    ++pairs;
  }
  EXPECT_LE(pairs, 36u) << text;
  EXPECT_GE(pairs, 34u) << text;
}

TEST(ClockHistory, DamagedFileStartsEmptyAndSaysWhy) {
  test::TempDir dir;
  const std::string path = dir.File(kHistoryFileName);
  for (const char* text : {"", "[1]", "{\"clocks\":7}"}) {
    std::ofstream(path) << text;
    ClockHistory history(path);
    std::string problem;
    EXPECT_FALSE(history.Load(&problem)) << text;
    EXPECT_FALSE(problem.empty());
    EXPECT_FALSE(history.View("A", std::chrono::system_clock::now()));
  }
  // Odd members are skipped, not trusted.
  std::ofstream(path) << R"({"clocks":{"A":{"total":-5,"hours":[[1,-3],[2,"x"],[3]],
                          "offline":[["a",1],[5]]}}})";
  ClockHistory history(path);
  ASSERT_TRUE(history.Load(nullptr));
  const auto view = history.View("A", std::chrono::system_clock::now());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->total, 0);
  EXPECT_TRUE(view->offline.empty());
}

// Quiet: no punch during two hours of today that were busy on at least three
// of the four same weekdays before. Hours the clock is usually idle, or a
// habit of only two weeks, give no warning.
TEST(ClockHistory, QuietInUsualHours) {
  const TimePoint now = std::chrono::system_clock::now();
  const TimePoint midnight = LocalMidnight(now);
  const long long hour_now = std::chrono::duration_cast<hours>(now - midnight).count();
  if (hour_now < 3) GTEST_SKIP() << "too early in the day for two whole hours to have passed";
  auto same_weekday = [&](int weeks_ago, long long hour) {
    return LocalMidnight(midnight - hours(24 * 7 * weeks_ago) + hours(12)) + hours(hour);
  };
  struct Case {
    const char* what;
    int weeks;           // past weeks with punches at those hours
    bool punched_today;  // a punch in the first of those hours today
    bool quiet;
  };
  for (const Case& c : {Case{"usual hours passed without a punch", 4, false, true},
                       Case{"three of four weeks is still usual", 3, false, true},
                       Case{"two weeks is no habit", 2, false, false},
                       Case{"a punch today in those hours", 4, true, false}}) {
    test::TempDir dir;
    ClockHistory history(dir.File(kHistoryFileName));
    for (int w = 1; w <= c.weeks; ++w) {
      history.AddPunches("Q", same_weekday(w, hour_now - 3), 2);
      history.AddPunches("Q", same_weekday(w, hour_now - 2), 2);
    }
    if (c.punched_today) history.AddPunches("Q", midnight + hours(hour_now - 2), 1);
    const auto view = history.View("Q", now);
    ASSERT_TRUE(view) << c.what;
    EXPECT_EQ(view->quiet_since.has_value(), c.quiet) << c.what;
    if (c.quiet) {
      EXPECT_EQ(*view->quiet_since, same_weekday(1, hour_now - 2) + hours(1)) << c.what;
    }
  }
}

}  // namespace
}  // namespace pontalis::status
