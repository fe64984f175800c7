// A link planted where the service keeps a file of its own (lock, log, the
// log's creation time) must never make it write through to the link's
// target: the link's target stays as it was, and a missing one is not made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "TempDir.h"
#include "host/FileLock.h"
#include "host/InstanceLock.h"
#include "host/ServiceLog.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVictimText = "conteúdo de outro dono\n";

struct Planted {
  TempDir dir;
  std::string victim = dir.File("victim.txt");
  std::string missing = dir.File("never-made.txt");
  Planted() { std::ofstream(victim, std::ios::binary) << kVictimText; }
  void LinkTo(const std::string& target, const std::string& name) {
    fs::create_symlink(target, dir.path() / name);
  }
};

TEST(StateFileLinks, InstanceLockRefusesALinkAndLeavesItsTarget) {
  Planted p;
  p.LinkTo(p.victim, InstanceLock::kFileName);
  bool held = false;
  try {
    InstanceLock lock(p.dir.File(InstanceLock::kFileName));
    held = lock.Held();
  } catch (const std::system_error&) {
    // Refused: the service says it cannot take its lock.
  }
  EXPECT_FALSE(held) << "a lock was taken through a link";
  EXPECT_EQ(ReadAll(p.victim), kVictimText);
  EXPECT_TRUE(fs::is_symlink(p.dir.path() / InstanceLock::kFileName));
  EXPECT_EQ(RunningInstance(p.dir.File(InstanceLock::kFileName)), std::nullopt);
}

TEST(StateFileLinks, FileLockNeverCreatesALinksMissingTarget) {
  Planted p;
  p.LinkTo(p.missing, "Pontalis.log.lock");
  EXPECT_THROW(FileLock lock(p.dir.File("Pontalis.log.lock")), std::system_error);
  EXPECT_FALSE(fs::exists(p.missing));
}

TEST(StateFileLinks, ServiceLogNeverAppendsThroughALink) {
  for (const char* name : {"Pontalis.log", "Pontalis.log.created"}) {
    Planted p;
    p.LinkTo(p.victim, name);
    std::string fallback;
    ServiceLog log(p.dir.File("Pontalis.log"), nullptr, /*use_birth_time=*/false);
    log.SetFallback([&](const std::string& text) { fallback = text; });
    log.GeraLog("Info", "linha de teste");
    log.GeraLog("Info", "outra linha");
    EXPECT_EQ(ReadAll(p.victim), kVictimText) << name;
    if (std::string(name) == "Pontalis.log") {
      EXPECT_NE(fallback.find("linha de teste"), std::string::npos) << "lost line not reported";
    }
  }
}

}  // namespace
}  // namespace pontalis
