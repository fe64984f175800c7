/*
 * Tests CArquivo, the line-based text file, and CLog, the timestamped log writer, against real
 * files in a fresh TempDir per test. Each test builds the object from a stem, a directory, an
 * extension, a suffix flag and a suffix kind, then checks the name and contents it leaves on disk.
 * Names that carry the clock are checked against two Now samples taken around construction, so a
 * tick during the test still matches. Contents are read back with ReadFile in text mode, so line
 * breaks compare as "\n" everywhere.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <string>

#include "TempDir.h"
#include "util/CArquivo.h"
#include "util/CLog.h"
#include "util/LocalTime.h"

namespace vexor {
namespace {

using test::ReadFile;
using test::ScopedCwd;
using test::TempDir;
using test::WriteFile;

// Formats the current local time with strftime. 64 bytes fit every format used here: the longest,
// "LogComunica_%d%m%Y_%H%M%S.log", expands to 12 + 8 + 1 + 6 + 4 = 31 characters.
std::string Now(const char* format) {
  std::tm t{};
  LocalTime(std::time(nullptr), &t);
  char text[64];
  std::strftime(text, sizeof text, format, &t);
  return text;
}

// The name a file created between the two samples may carry.
void ExpectNamedAtCreation(const std::string& file, const std::string& before,
                           const std::string& after) {
  // Sampling before and after the constructor covers a day, minute or second that changes during
  // it. With kSufixoSegundo, for example, a name ending _120000 or _120001 passes when those are
  // the two samples, and any other name fails.
  EXPECT_TRUE(file == before || file == after) << file << " vs " << before << " / " << after;
}

// Each case checks that the file sits in the given directory and exists as soon as the object is
// built. The name carries the suffix of its kind, or no suffix at all when with_suffix is false,
// even though a kind is passed.
TEST(CArquivo, NamesFilesByDirectoryStemSuffixKindAndExtension) {
  TempDir dir;
  struct Case {
    bool with_suffix;
    int kind;
    const char* format;
  } cases[] = {
      {true, kSufixoDia, "LogComunica_%d%m%Y.log"},
      {true, kSufixoMinuto, "LogComunica_%d%m%Y_%H%M.log"},
      {true, kSufixoSegundo, "LogComunica_%d%m%Y_%H%M%S.log"},
      {false, kSufixoDia, "LogComunica.log"},
  };
  for (const auto& c : cases) {
    std::string before = Now(c.format);
    CArquivo file("LogComunica", dir.str().c_str(), "log", c.with_suffix, c.kind);
    std::string after = Now(c.format);
    ASSERT_TRUE(file.ArquivoOK());
    std::filesystem::path path(file.Caminho());
    EXPECT_EQ(path.parent_path(), dir.path());
    ExpectNamedAtCreation(path.filename().string(), before, after);
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

TEST(CArquivo, DefaultsToCurrentDirectoryAndTxtExtension) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  {
    // A null directory and a null extension fall back to the working directory and "txt".
    // ScopedCwd points that directory at the temp folder, and the inner scope closes the file
    // before Files lists it.
    CArquivo file("Lista", nullptr, nullptr, false, 0);
    ASSERT_TRUE(file.ArquivoOK());
  }
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"Lista.txt"});
}

TEST(CArquivo, AppendsAndReadsLinesCutAtLineBreaks) {
  TempDir dir;
  // The file written beforehand mixes CR LF and LF endings, and both lines must read back without
  // the CR.
  WriteFile(dir.path() / "a.txt", "first\r\nsecond\n");
  CArquivo file("a", dir.str().c_str(), "txt", false, 0);
  // Gravar_Linha_Simples adds no line break (the cut test shows this), so each call is followed by
  // Gravar_Linha_SaltaLinha. Passing true puts the timestamp in front, here in front of empty
  // text.
  file.Gravar_Linha_Simples("third", false);
  file.Gravar_Linha_SaltaLinha();
  file.Gravar_Linha_Simples("", true);  // a timestamp alone
  file.Gravar_Linha_SaltaLinha();

  // Writing leaves the position at the end, so reading back needs a move to the start first.
  ASSERT_TRUE(file.PosicionaInicio());
  char line[kTamanhoLinha];
  std::vector<std::string> lines;
  while (file.Ler_linha(line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], "second");
  EXPECT_EQ(lines[2], "third");
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] - )")))
      << lines[3];
}

// A 600-character line comes back in two calls, 511 and then 89 characters (511 + 89 = 600). The
// rest of an over-long line is returned as a line of its own, and after "end" the call returns
// false.
TEST(CArquivo, ReadsAtMost511CharactersPerCall) {
  TempDir dir;
  WriteFile(dir.path() / "long.txt", std::string(600, 'x') + "\nend\n");
  CArquivo file("long", dir.str().c_str(), "txt", false, 0);
  char line[kTamanhoLinha];
  ASSERT_TRUE(file.Ler_linha(line));
  EXPECT_EQ(std::string(line), std::string(511, 'x'));
  ASSERT_TRUE(file.Ler_linha(line));
  EXPECT_EQ(std::string(line), std::string(89, 'x'));
  ASSERT_TRUE(file.Ler_linha(line));
  EXPECT_STREQ(line, "end");
  EXPECT_FALSE(file.Ler_linha(line));
}

TEST(CArquivo, CutsOverLongLinesAndPathsInsteadOfOverflowing) {
  TempDir dir;
  {
    CArquivo file("cut", dir.str().c_str(), "txt", false, 0);
    // 510 ASCII characters then a two-byte UTF-8 letter: the cut may not split the letter.
    file.Gravar_Linha_Simples((std::string(510, 'a') + "\xC3\xA3" + "tail").c_str(), false);
  }
  // Only the 510 ASCII characters survive. Adding the two-byte letter would make 512 characters,
  // over the 511 limit, so the cut falls before the letter and "tail" is dropped with it.
  EXPECT_EQ(ReadFile(dir.path() / "cut.txt"), std::string(510, 'a'));

  // A path cut short would name another file: none is opened.
  std::string long_dir = dir.str() + "/" + std::string(600, 'd');
  CArquivo file("x", long_dir.c_str(), "txt", false, 0);
  // Caminho keeps kTamanhoCaminho - 1 characters of a path over 600 characters long. Because that
  // cut path is never opened, ArquivoOK stays false.
  EXPECT_EQ(std::strlen(file.Caminho()), kTamanhoCaminho - 1);
  EXPECT_FALSE(file.ArquivoOK());
}

TEST(CArquivo, WithoutAFileEveryOperationIsSkipped) {
  TempDir dir;
  std::string missing = (dir.path() / "missing").string();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The directory does not exist, so no file can be opened. Construction must print nothing,
  // writes must be ignored, reading and repositioning must return false, and nothing may appear at
  // the missing path.
  CArquivo file("x", missing.c_str(), "txt", false, 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  // The host program's standard streams are not the library's to write to.
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_FALSE(file.ArquivoOK());
  file.Gravar_Linha_Simples("lost", true);
  file.Gravar_Linha_SaltaLinha();
  char line[kTamanhoLinha] = "untouched";
  EXPECT_FALSE(file.Ler_linha(line));
  EXPECT_FALSE(file.PosicionaInicio());
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Each Gravar_Log_Simples call writes exactly one line. The three level constants add an [INFO],
// [ERRO] or [DEBUG] tag after the timestamp, while kNivelNenhum and an unknown level such as 9 add
// none. Gravar_Log_Exception writes an [ERRO] line with the message first and the exception text
// after " - ". regex_match on the whole file rules out any extra lines.
TEST(CLog, WritesOneTimestampedLinePerCallWithItsLevelPrefix) {
  TempDir dir;
  {
    CLog log("LogComunica", dir.str().c_str(), "log", false, kSufixoDia);
    ASSERT_TRUE(log.ArquivoOK());
    log.Gravar_Log_Simples("info", kNivelInfo);
    log.Gravar_Log_Simples("erro", kNivelErro);
    log.Gravar_Log_Simples("debug", kNivelDebug);
    log.Gravar_Log_Simples("plain", kNivelNenhum);
    log.Gravar_Log_Simples("other", 9);
    log.Gravar_Log_Exception(std::runtime_error("sem memória"), "Erro de operação.");
  }
  const std::string ts = R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] - )";
  std::regex expected(ts + R"(\[INFO\] - info\n)" + ts + R"(\[ERRO\] - erro\n)" + ts +
                      R"(\[DEBUG\] - debug\n)" + ts + "plain\n" + ts + "other\n" + ts +
                      R"(\[ERRO\] - Erro de operação\. - sem memória\n)");
  std::string content = ReadFile(dir.path() / "LogComunica.log");
  EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

TEST(CLog, AppendsToAnExistingFile) {
  TempDir dir;
  WriteFile(dir.path() / "L.log", "old\n");
  {
    CLog log("L", dir.str().c_str(), "log", false, 0);
    log.Gravar_Log_Simples("new", kNivelInfo);
  }
  std::string content = ReadFile(dir.path() / "L.log");
  // rfind with position 0 checks that "old\n" is still at the very start, which means the new line
  // was appended after it, not written over it.
  EXPECT_EQ(content.rfind("old\n", 0), 0u);
  EXPECT_NE(content.find("[INFO] - new\n"), std::string::npos);
}

}  // namespace
}  // namespace vexor
