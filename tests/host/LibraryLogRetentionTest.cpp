// The device library's daily logs: which names are theirs, and the pruning
// that runs once per local day.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "host/LibraryLogRetention.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;

// Drops every line, since these tests check only which files exist.
struct NullLog : LogSink {
  void GeraLog(const std::string&, const std::string&) override {}
};

// Setting tm_isdst to -1 lets mktime work out whether daylight saving applies on that date.
std::time_t LocalNoon(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// A name is accepted only with a real DDMMYYYY date, where 29 February counts only in a leap year.
// LogBaseCom needs a six-digit time after the date, and LogComunica must not have one. Wrong case,
// a suffix after .log, a missing digit or a letter in place of a digit each reject the name.
TEST(LibraryLogs, OnlyTheLibrarysExactNamesWithRealDatesAreTheirs) {
  struct Case {
    const char* name;
    bool theirs;
  } cases[] = {
      {"LogComunica_29022024.log", true},        {"VX7100_BaseCom_31122025.log", true},
      {"LogBaseCom_01012026_235959.log", true},  {"LogComunica_29022025.log", false},
      {"LogComunica_31042026.log", false},       {"LogComunica_0101202.log", false},
      {"LogComunica_01012026.log.1", false},     {"logcomunica_01012026.log", false},
      {"LogBaseCom_01012026.log", false},        {"LogComunica_01012026_101010.log", false},
      {"LogBaseCom_01012026_1010a0.log", false}, {"Pontalis.log", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LibraryLogDate(c.name).has_value(), c.theirs) << c.name;
}

TEST(LibraryLogs, PruningRunsOncePerLocalDayAndKeepsTheLastDays) {
  TempDir dir;
  NullLog log;
  auto touch = [&](const char* name) { std::ofstream(dir.path() / name) << "x"; };
  touch("LogComunica_01052026.log");  // 31 days before 01/06
  touch("LogComunica_02052026.log");  // 30 days before
  // With 31 days kept, the file dated 31 days before the tick is deleted and the one dated 30 days
  // before survives, so reaching the limit is enough to delete.
  DailyLibraryLogPruning pruning(dir.path().string() + "/", 31, log);

  pruning.Tick(LocalNoon(2026, 6, 1));
  EXPECT_FALSE(fs::exists(dir.path() / "LogComunica_01052026.log"));
  EXPECT_TRUE(fs::exists(dir.path() / "LogComunica_02052026.log"));

  touch("LogComunica_01042026.log");
  // A second tick on the same local day does nothing, so the April file created after the first
  // pruning survives until the next day's tick.
  pruning.Tick(LocalNoon(2026, 6, 1) + 3600);  // same day: not again
  EXPECT_TRUE(fs::exists(dir.path() / "LogComunica_01042026.log"));
  pruning.Tick(LocalNoon(2026, 6, 2));
  EXPECT_FALSE(fs::exists(dir.path() / "LogComunica_01042026.log"));
  // By 2 June the 2 May file is 31 days old and goes as well.
  EXPECT_FALSE(fs::exists(dir.path() / "LogComunica_02052026.log"));
}

}  // namespace
}  // namespace pontalis
