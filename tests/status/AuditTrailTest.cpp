// The audit file: bounded, kept across a restart, never written through a
// link an attacker placed; and the digest the import entries carry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestDirs.h"
#include "base/Sha256.h"
#include "status/AuditTrail.h"

namespace pontalis::status {
namespace {

namespace fs = std::filesystem;

// Each Record also logs an Info line. After 205 records the reopened trail starts at "ação 5" and
// ends at "ação 204", so kKept is 200.
TEST(AuditTrail, KeepsTheLastEntriesAcrossARestart) {
  test::TempDir dir;
  test::RecordingLog log;
  const std::string path = dir.File(kAuditFileName);
  {
    AuditTrail trail(path, log);
    for (int i = 0; i < 205; ++i) trail.Record("comando", "ação " + std::to_string(i));
  }
  ASSERT_EQ(log.lines.size(), 205u);
  EXPECT_EQ(log.lines[0].tipo, "Info");
  EXPECT_EQ(log.lines[0].msg, "Operador: ação 0 (via comando)");

  AuditTrail again(path, log);  // as after a restart
  const auto entries = again.Entries();
  ASSERT_EQ(entries.size(), AuditTrail::kKept);
  EXPECT_EQ(entries.front().action, "ação 5");
  EXPECT_EQ(entries.back().action, "ação 204");
  EXPECT_EQ(entries.back().via, "comando");
  // The time is kept as a 19-character text.
  EXPECT_EQ(entries.back().time.size(), 19u);

  // A line break in an action cannot forge a second entry.
  again.Record("bearer", "falsa\n2026-01-01 00:00:00\tcomando\tforjada");
  // ReadAudit reads the file itself. The newline and tabs in the action became spaces, so there is
  // still one entry and kKept in all.
  const auto after = ReadAudit(path);
  ASSERT_EQ(after.size(), AuditTrail::kKept);
  EXPECT_EQ(after.back().via, "bearer");
  EXPECT_EQ(after.back().action, "falsa 2026-01-01 00:00:00 comando forjada");
}

// The trail replaces the file instead of writing through the symlink. The link's target keeps its
// text, and the path becomes a regular file holding one entry.
TEST(AuditTrail, LinkAtTheFileIsReplacedNotFollowed) {
  test::TempDir dir;
  test::RecordingLog log;
  const fs::path victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "precious\n";
  const fs::path path = dir.path() / kAuditFileName;
  fs::create_symlink(victim, path);
  AuditTrail(path.string(), log).Record("comando", "coleta imediata iniciada");
  std::ifstream in(victim);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "precious\n");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(ReadAudit(path.string()).size(), 1u);
  // No temporary file is left behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  // Only the target file and the audit file remain.
  EXPECT_EQ(files, 2u);
}

TEST(Sha256, KnownDigestsAndFiles) {
  const auto hex = [](const std::string& text) {
    Sha256 sha;
    sha.Update(text.data(), text.size());
    return sha.HexDigest();
  };
  EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks, and the padding at the 56-byte edge.
  EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  test::TempDir dir;
  const std::string big(1000000, 'a');
  std::ofstream(dir.File("a.txt"), std::ios::binary) << big;
  // DigestFile returns the byte count along with the hex digest, and an empty result for a file
  // that cannot be read.
  const auto digest = DigestFile(dir.File("a.txt"));
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->size, 1000000u);
  EXPECT_EQ(digest->sha256, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_FALSE(DigestFile(dir.File("missing.txt")));
}

}  // namespace
}  // namespace pontalis::status
