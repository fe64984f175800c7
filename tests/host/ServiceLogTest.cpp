#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "host/FileBirthTime.h"
#include "host/FileLock.h"
#include "host/ServiceLog.h"
#include "platform/AnsiText.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kDay = 86400;

std::time_t Local(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(ServiceLog, WritesTimeKindSeparatorAndMessageUnchanged) {
  TempDir dir;
  const std::string path = dir.File("Pontalis.log");
  ServiceLog log(
      path, [] { return Local(2026, 5, 4, 14, 5, 33); }, /*use_birth_time=*/false);
  struct Case {
    const char* tipo;
    const char* msg;
    const char* line;
  } cases[] = {
      {"Info", "Serviço Pausado", "14:05:33Info : Serviço Pausado"},
      {"info", "Serviço reiniciado", "14:05:33info : Serviço reiniciado"},
      {"Info:", "Conexão aberta", "14:05:33Info: : Conexão aberta"},
      {"Erro", "Falha ao ler  ", "14:05:33Erro : Falha ao ler  "},
      {"", "", "14:05:33 : "},
  };
  std::string expected;
  for (const auto& c : cases) {
    log.GeraLog(c.tipo, c.msg);
    expected += std::string(c.line) + "\r\n";
  }
  // The file is in the ANSI code page (UTF-8 on POSIX).
  EXPECT_EQ(ReadAll(path), ToAnsiCodePage(expected));
}

TEST(ServiceLog, FirstCallCreatesTheFileWithOneLine) {
  TempDir dir;
  const std::string path = dir.File("Pontalis.log");
  ServiceLog log(path);
  log.GeraLog("Info", "Serviço instalado");
  const auto lines = CrLfLines(ReadAll(path));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(8), ToAnsiCodePage("Info : Serviço instalado"));
}

// A log that cannot be written never stops the work: the first lost line of
// each cycle goes to the fallback (the system log) with the reason, and the
// failure is kept for the cycle's outcome.
TEST(ServiceLog, UnwritableLogGoesToTheFallbackOncePerCycle) {
  TempDir dir;
  const std::string path = dir.File("missing-folder/Pontalis.log");
  ServiceLog log(path);
  std::vector<std::string> fallback;
  log.SetFallback([&fallback](const std::string& text) { fallback.push_back(text); });

  EXPECT_NO_THROW(log.GeraLog("Erro", "primeira"));
  EXPECT_NO_THROW(log.GeraLog("Info", "segunda"));
  ASSERT_EQ(fallback.size(), 1u) << "at most one fallback line per cycle";
  EXPECT_NE(fallback[0].find(path), std::string::npos) << fallback[0];
  EXPECT_NE(fallback[0].find("Erro : primeira"), std::string::npos) << fallback[0];
  EXPECT_NE(log.FailureSinceCycleStart().find(path), std::string::npos);

  log.BeginCycle();
  EXPECT_EQ(log.FailureSinceCycleStart(), "");
  log.GeraLog("Info", "terceira");
  ASSERT_EQ(fallback.size(), 2u) << "a new cycle reports again";
  EXPECT_NE(fallback[1].find("Info : terceira"), std::string::npos);

  // Once the log can be written again, a cycle has no failure.
  fs::create_directory(dir.File("missing-folder"));
  log.BeginCycle();
  log.GeraLog("Info", "quarta");
  EXPECT_EQ(log.FailureSinceCycleStart(), "");
  EXPECT_EQ(fallback.size(), 2u);
  EXPECT_EQ(CrLfLines(ReadAll(path)).size(), 1u);
}

// Worker threads that all fail to write at once still give the system log
// one line per cycle.
TEST(ServiceLog, ConcurrentFailuresReachTheFallbackOnce) {
  TempDir dir;
  ServiceLog log(dir.File("missing-folder/Pontalis.log"));
  std::atomic<int> fallback_lines{0};
  log.SetFallback([&fallback_lines](const std::string&) { ++fallback_lines; });
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&log, t] {
      for (int i = 0; i < 50; ++i) log.GeraLog("Info", "t" + std::to_string(t));
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(fallback_lines.load(), 1);
}

TEST(ServiceLog, AFallbackThatThrowsIsSwallowed) {
  TempDir dir;
  ServiceLog log(dir.File("missing-folder/Pontalis.log"));
  log.SetFallback([](const std::string&) { throw std::runtime_error("syslog down"); });
  EXPECT_NO_THROW(log.GeraLog("Info", "x"));
  EXPECT_NE(log.FailureSinceCycleStart(), "");
}

TEST(ServiceLog, WaitsForTheLockHeldByAnotherWriter) {
  TempDir dir;
  const std::string path = dir.File("Pontalis.log");
  ServiceLog log(path);
  std::future<void> writer;
  {
    FileLock held(path + ".lock");
    writer = std::async(std::launch::async, [&log] { log.GeraLog("Info", "depois"); });
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(path)) << "written while another writer held the lock";
  }
  writer.get();
  EXPECT_EQ(CrLfLines(ReadAll(path)).size(), 1u);
}

// Creation times kept in the side file: the log is created at `created`,
// written again a day later (which must not move its creation time), then
// written at `now`.
TEST(ServiceLog, RetentionWithKeptCreationTime) {
  const std::time_t created = Local(2026, 3, 10, 15, 0);
  struct Case {
    std::time_t now;
    bool discarded;
  } cases[] = {
      {Local(2026, 3, 15, 9, 0), false},  // D+5: 4 whole days at the start of the day
      {Local(2026, 3, 16, 0, 30), true},  // D+6: first call of the day discards
      {Local(2026, 3, 20, 8, 0), true},   // a log that missed D+6 is discarded all the same
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.File("Pontalis.log");
    std::time_t now = created;
    ServiceLog log(
        path, [&now] { return now; }, /*use_birth_time=*/false);
    log.GeraLog("Info", "primeira");
    now = created + kDay;
    log.GeraLog("Info", "segunda");
    now = c.now;
    log.GeraLog("Info", "terceira");

    const auto lines = CrLfLines(ReadAll(path));
    if (c.discarded) {
      ASSERT_EQ(lines.size(), 1u) << std::ctime(&c.now);
      EXPECT_EQ(lines[0], TimeOfDay(c.now) + "Info : terceira");
      // The new file's creation time is the discarding call's time: kept for
      // five more days, not discarded again on the next call.
      now = c.now + 60;
      log.GeraLog("Info", "quarta");
      EXPECT_EQ(CrLfLines(ReadAll(path)).size(), 2u);
    } else {
      EXPECT_EQ(lines.size(), 3u) << std::ctime(&c.now);
    }
  }
}

TEST(ServiceLog, RetentionWithFileSystemBirthTime) {
  TempDir dir;
  const std::string path = dir.File("Pontalis.log");
  std::time_t now = std::time(nullptr);
  ServiceLog log(path, [&now] { return now; });
  log.GeraLog("Info", "primeira");
  const auto birth = FileBirthTime(path);
  if (!birth) GTEST_SKIP() << "this file system records no birth time";
  EXPECT_FALSE(fs::exists(path + ".created")) << "no side file where the birth time exists";

  now = *birth + 3 * kDay;
  log.GeraLog("Info", "segunda");
  EXPECT_EQ(CrLfLines(ReadAll(path)).size(), 2u);

  now = *birth + 6 * kDay;
  log.GeraLog("Info", "terceira");
  const auto lines = CrLfLines(ReadAll(path));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], TimeOfDay(now) + "Info : terceira");

  // Where creation times can be set (Windows, which may hand the deleted
  // log's creation time to the new one), the new log starts at the
  // discarding call and is kept on the next call.
  std::ofstream(dir.File("probe")) << "x";
  if (SetFileBirthTime(dir.File("probe"), now)) {
    EXPECT_EQ(FileBirthTime(path), now);
    now += 60;
    log.GeraLog("Info", "quarta");
    EXPECT_EQ(CrLfLines(ReadAll(path)).size(), 2u);
  }
}

TEST(ServiceLog, SetBirthTimeIsReadBackWhereTheFileSystemAllowsIt) {
  TempDir dir;
  const std::string path = dir.File("file");
  std::ofstream(path) << "x";
  const std::time_t past = std::time(nullptr) - 10 * kDay;
  if (!SetFileBirthTime(path, past)) GTEST_SKIP() << "creation times cannot be set here";
  EXPECT_EQ(FileBirthTime(path), past);
  EXPECT_FALSE(SetFileBirthTime(dir.File("missing"), past));
}

TEST(ServiceLog, LogWithoutKeptCreationTimeAgesFromItsLastWrite) {
  TempDir dir;
  const std::string path = dir.File("Pontalis.log");
  {
    std::ofstream old(path, std::ios::binary);
    old << "08:00:00Info : antiga\r\n";
  }
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 10));
  ServiceLog log(path, {}, /*use_birth_time=*/false);
  log.GeraLog("Info", "nova");
  const auto lines = CrLfLines(ReadAll(path));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(8), "Info : nova");
}

}  // namespace
}  // namespace pontalis
