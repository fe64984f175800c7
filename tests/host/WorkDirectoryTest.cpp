/*
 * Checks that ZeraDiretorio removes only export files from a work folder, leaving other files,
 * folders and links, not descending into subfolders, and that it logs only when the folder cannot
 * be listed. A RecordingLog keeps every GeraLog call so each test can assert exactly what was
 * logged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "base/WorkDirectory.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;

// Keeps each kind and message in call order; the tests expect it empty unless listing fails.
struct RecordingLog : LogSink {
  std::vector<std::pair<std::string, std::string>> lines;
  void GeraLog(const std::string& tipo, const std::string& msg) override {
    lines.emplace_back(tipo, msg);
  }
};

void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Only what an export leaves is deleted: the device library's
// "REGn_<serial>_<ddmmyyyy>_<hhmmss>.txt" (and its staged ".tmp"), the
// drivers' "yyyy_mm_dd_hh_ss.txt". Other files, links (and what they point
// at) and folders stay: the work folder may be a link to a folder that holds
// someone else's files.
TEST(ZeraDiretorio, DeletesOnlyExportFilesAndNeverFollowsALink) {
  TempDir dir;
  const fs::path work = dir.path() / "ArquivoPonto";
  fs::create_directories(work / "sub");
  fs::create_directories(dir.path() / "fora");
  // Both export patterns, including a serial holding "_" and "-" and a staged copy whose ".tmp"
  // follows a 16-character hex part.
  const std::vector<std::string> exports = {
      "REG3_00071000000000001_20062024_080000.txt", "REG3_REP-01_a_01012026_235959.txt",
      "REG5_9_20062024_080000.txt",
      "REG3_00071000000000001_20062024_080000.txt.0123456789abcdef.tmp", "2026_06_20_08_05.txt"};
  // Near misses that must stay: too few fields, a seven-digit date, an empty serial, a suffix
  // after ".txt", a one-digit field in the drivers' name and a staged suffix that is not 16 hex
  // characters.
  const std::vector<std::string> others = {".oculto",
                                           "sem_extensao",
                                           "REG3_1.txt",
                                           "REG3_x_2006202_080000.txt",
                                           "REG3__20062024_080000.txt",
                                           "REG3_x_20062024_080000.txt.bak",
                                           "2026_06_20_08_5.txt",
                                           "db.bak",
                                           "REG3_x_20062024_080000.txt.xyz.tmp"};
  for (const auto& name : exports) Touch(work / name);
  for (const auto& name : others) Touch(work / name);
  Touch(work / "sub" / "REG3_1_20062024_080000.txt");
  Touch(dir.path() / "fora" / "REG3_1_20062024_080000.txt");
  // A link to a folder and a link named like an export that points outside the work folder: both
  // links and the linked file must remain.
  fs::create_symlink(work / "sub", work / "link_para_sub");
  fs::create_symlink(dir.path() / "fora" / "REG3_1_20062024_080000.txt",
                     work / "REG3_2_20062024_080000.txt");

  RecordingLog log;
  ZeraDiretorio(work.string(), log);

  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(work))
    left.push_back(e.path().lexically_relative(work).string());
  // The export-named file inside "sub" is expected to remain, which shows ZeraDiretorio does not
  // go into subfolders.
  std::vector<std::string> expected = others;
  for (const char* name :
       {"link_para_sub", "sub", "sub/REG3_1_20062024_080000.txt", "REG3_2_20062024_080000.txt"}) {
    expected.push_back(name);
  }
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(fs::exists(dir.path() / "fora" / "REG3_1_20062024_080000.txt"));
  EXPECT_TRUE(log.lines.empty());
}

TEST(ZeraDiretorio, MissingOrEmptyDirectoryLogsNothing) {
  TempDir dir;
  RecordingLog log;
  ZeraDiretorio(dir.File("nao_existe"), log);
  ZeraDiretorio(dir.path().string(), log);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(fs::exists(dir.path()));
}

TEST(ZeraDiretorio, ListingFailureLogsTheHintAndTheReason) {
  TempDir dir;
  // A loop of links fails to list for any user, the superuser included.
  const fs::path work = dir.path() / "laco";
  // The two links point at each other, so opening the folder fails with ELOOP.
  fs::create_symlink(dir.path() / "volta", work);
  fs::create_symlink(work, dir.path() / "volta");
  RecordingLog log;
  ZeraDiretorio(work.string(), log);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, "Erro");
  // The hint and the error text are joined with no separator between them.
  EXPECT_EQ(log.lines[0].second,
            "Verifique se o usuário logado possui permissões de leitura e escrita no diretório do "
            "aplicativo" +
                std::error_code(ELOOP, std::generic_category()).message());
}

}  // namespace
}  // namespace pontalis
