#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "base/WorkDirectory.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;

struct RecordingLog : LogSink {
  std::vector<std::pair<std::string, std::string>> lines;
  void GeraLog(const std::string& tipo, const std::string& msg) override {
    lines.emplace_back(tipo, msg);
  }
};

void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(ZeraDiretorio, DeletesPlainFilesAndLeavesSubdirectories) {
  TempDir dir;
  const fs::path work = dir.path() / "ArquivoPonto";
  fs::create_directories(work / "sub");
  for (const char* name : {"REG3_1.txt", ".oculto", "sem_extensao"}) Touch(work / name);
  Touch(work / "sub" / "dentro.txt");
  fs::create_symlink(work / "sub", work / "link_para_sub");

  RecordingLog log;
  ZeraDiretorio(work.string(), log);

  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(work))
    left.push_back(e.path().lexically_relative(work).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"link_para_sub", "sub", "sub/dentro.txt"}));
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
  fs::create_symlink(dir.path() / "volta", work);
  fs::create_symlink(work, dir.path() / "volta");
  RecordingLog log;
  ZeraDiretorio(work.string(), log);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, "Erro");
  EXPECT_EQ(log.lines[0].second,
            "Verifique se o usuário logado possui permissões de leitura e escrita no diretório do "
            "aplicativo" +
                std::error_code(ELOOP, std::generic_category()).message());
}

}  // namespace
}  // namespace pontalis
