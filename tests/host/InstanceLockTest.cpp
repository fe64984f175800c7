#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "TempDir.h"
#include "host/InstanceLock.h"

namespace pontalis {
namespace {

// Two locks on one file exclude each other even inside one process, as two
// processes do; the refused one names the holder's process id, which the
// holder wrote into the file.
TEST(InstanceLock, SecondLockIsRefusedAndNamesTheHolder) {
  TempDir dir;
  const std::string path = dir.File(InstanceLock::kFileName);
  EXPECT_EQ(RunningInstance(path), std::nullopt) << "no lock file yet";

  auto first = std::make_unique<InstanceLock>(path);
  ASSERT_TRUE(first->Held());
  const long pid = ParseLockHolder(ReadAll(path));
  EXPECT_GT(pid, 0) << "the holder writes its process id";

  InstanceLock second(path);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Holder(), pid);
  EXPECT_EQ(RunningInstance(path), pid);
  EXPECT_TRUE(first->Held()) << "asking does not take it";

  first.reset();
  EXPECT_EQ(RunningInstance(path), std::nullopt) << "released with its holder";
  InstanceLock third(path);
  EXPECT_TRUE(third.Held());
  EXPECT_TRUE(std::filesystem::exists(path)) << "the file stays";
}

// `--status` asks whether a copy runs (a monitoring script may ask every few
// seconds); a service starting at that moment must still take the lock.
TEST(InstanceLock, AskingWhetherACopyRunsNeverRefusesOneThatStarts) {
  TempDir dir;
  const std::string path = dir.File(InstanceLock::kFileName);
  { InstanceLock earlier(path); }  // a previous run left its pid in the file
  std::atomic<bool> done{false};
  std::thread asker([&] {
    while (!done) RunningInstance(path);
  });
  int refused = 0;
  for (int i = 0; i < 2000; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));  // the asker's turn
    InstanceLock lock(path);
    refused += lock.Held() ? 0 : 1;
  }
  done = true;
  asker.join();
  EXPECT_EQ(refused, 0) << "starts refused while nothing held the lock";
}

TEST(InstanceLock, FileThatCannotBeCreatedIsReportedWithItsPath) {
  TempDir dir;
  const std::string path = dir.File("missing-folder/Pontalis.lock");
  try {
    InstanceLock lock(path);
    ADD_FAILURE() << "locked a file in a missing folder";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

TEST(InstanceLock, HolderTextIsReadDefensively) {
  struct Case {
    const char* text;
    long pid;
  } cases[] = {{"1234\n", 1234}, {"1234\r\n", 1234}, {"", 0},
               {"abc", 0},       {"-5\n", 0},        {"99999999999999999999999", 0},
               {"42 junk", 42}};
  for (const auto& c : cases) EXPECT_EQ(ParseLockHolder(c.text), c.pid) << c.text;
}

}  // namespace
}  // namespace pontalis
