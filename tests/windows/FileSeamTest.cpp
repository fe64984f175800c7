#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "TempDir.h"
#include "host/FileBirthTime.h"
#include "host/FileLock.h"
#include "host/ServiceLog.h"

namespace pontalis {
namespace {

using namespace std::chrono_literals;

TEST(FileLockWin, SecondHolderWaitsUntilTheFirstReleases) {
  test::TempDir dir;
  const std::string path = (dir.path() / "Pontalis.log.lock").string();
  std::atomic<bool> second_has_it{false};
  std::thread second;
  {
    FileLock first(path);
    second = std::thread([&] {
      FileLock lock(path);
      second_has_it = true;
    });
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(second_has_it) << "the lock was granted twice";
  }
  second.join();
  EXPECT_TRUE(second_has_it);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(FileLockWin, UnopenablePathThrows) {
  test::TempDir dir;
  EXPECT_THROW(FileLock((dir.path() / "missing" / "x.lock").string()), std::system_error);
}

TEST(FileBirthTimeWin, IsTheCreationTimeAndSurvivesWrites) {
  test::TempDir dir;
  const auto path = dir.path() / "Pontalis.log";
  EXPECT_FALSE(FileBirthTime(path.string()).has_value());

  const std::time_t before = std::time(nullptr);
  std::ofstream(path) << "first\n";
  const auto born = FileBirthTime(path.string());
  ASSERT_TRUE(born.has_value());
  EXPECT_LE(before - 2, *born);
  EXPECT_LE(*born, std::time(nullptr) + 2);

  // Neither a new write time nor more content moves the creation time.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 7);
  std::filesystem::last_write_time(path, old);
  std::ofstream(path, std::ios::app) << "second\n";
  EXPECT_EQ(FileBirthTime(path.string()), born);
}

// The log deleted for its age is made again at once; its creation time must
// be the new one (NTFS would hand it the old one), or every later call would
// delete it again.
TEST(FileBirthTimeWin, AnExpiredServiceLogStartsItsAgeAnew) {
  test::TempDir dir;
  const std::string path = (dir.path() / "Pontalis.log").string();
  const std::time_t now = std::time(nullptr);
  ServiceLog log(path, [now] { return now; });
  log.GeraLog("Info", "first");
  if (!SetFileBirthTime(path, now - 7 * 86400) || FileBirthTime(path) != now - 7 * 86400) {
    // Wine keeps files on a Unix file system, whose birth times cannot be set.
    GTEST_SKIP() << "this file system does not take a creation time";
  }

  log.GeraLog("Info", "second");
  EXPECT_EQ(FileBirthTime(path), now);
  log.GeraLog("Info", "third");
  const std::string text = test::ReadBytes(path);
  EXPECT_EQ(text.find("first"), std::string::npos) << text;
  EXPECT_NE(text.find("Info : second\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Info : third\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace pontalis
