/*
 * Tests CListaDados, which opens a text file named after a prefix in a given directory and writes
 * one line per record passed to Grava_Dado. User and extension records are kept and joined by PIN
 * when ProduzirInformacoesUsuario runs, while template and punch records become lines as they
 * arrive. The helpers build raw records at the RecordLayout offsets, and the file is read back
 * only after the object leaves its scope. The tests cover the joined employee line, users without
 * extensions, the 3000-entry limit, Base64 template lines, control characters in fields and a file
 * that cannot be opened.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "TempDir.h"
#include "records/Bytes.h"
#include "records/CListaDados.h"
#include "records/RecordLayout.h"

namespace vexor {
namespace {

namespace rec = records;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh directory of the test's own, as text.
class TempDir {
 public:
  // Returns the path as text for the CListaDados constructor and for building file names.
  std::string path() const { return dir_.str(); }

 private:
  test::TempDir dir_;
};

// getline drops each '\n'. A file that cannot be opened gives an empty list.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The PIN is stored twice: as a 16-bit number and as decimal text in kPinText.
Bytes User(std::uint16_t pin, const std::string& name, const std::string& password,
           std::uint32_t card, std::uint8_t privilege) {
  Bytes r(rec::user::kSize);
  rec::WriteU16(r, rec::user::kPin, pin);
  r[rec::user::kPrivilege] = privilege;
  rec::PutFieldText(r, rec::user::kPassword, 8, password);
  rec::PutFieldText(r, rec::user::kName, 52, name);
  rec::WriteU32(r, rec::user::kCard, card);
  rec::PutFieldText(r, rec::user::kPinText, 23, std::to_string(pin));
  return r;
}

Bytes Extension(std::uint16_t pin, const std::string& pis, const std::string& cpf) {
  Bytes r(rec::user_ext::kSize);
  rec::WriteU16(r, rec::user_ext::kPin, pin);
  rec::PutFieldText(r, rec::user_ext::kPis, 12, pis);
  rec::PutFieldText(r, rec::user_ext::kCpf, 14, cpf);
  return r;
}

// The size field counts the whole record, header included, so Template(7, 3, "Man") has kHeader +
// 3 bytes.
Bytes Template(std::uint16_t pin, std::uint8_t finger, const std::string& data) {
  Bytes r(rec::template_rec::kHeader + data.size());
  rec::WriteU16(r, rec::template_rec::kRecordSize, static_cast<std::uint16_t>(r.size()));
  rec::WriteU16(r, rec::template_rec::kPin, pin);
  r[rec::template_rec::kFinger] = finger;
  std::copy(data.begin(), data.end(), r.begin() + rec::template_rec::kHeader);
  return r;
}

TEST(CListaDados, EmployeeLinesJoinUsersWithTheirExtensions) {
  TempDir dir;
  std::string path;
  {
    CListaDados lista("Funcionarios_S1", dir.path().c_str(), nullptr, true);
    ASSERT_TRUE(lista.ArquivoOK());
    path = lista.Caminho();
    EXPECT_TRUE(lista.Grava_Dado(rec::kUsers, User(1, "ANA", "12345678", 77, 4)));
    EXPECT_TRUE(lista.Grava_Dado(rec::kUsers, User(2, "BRUNO", "", 0, 0)));
    EXPECT_TRUE(lista.Grava_Dado(rec::kUsers, User(3, "CARLA", "1", 5, 0)));
    // Extensions arrive in another order and one belongs to no user.
    EXPECT_TRUE(lista.Grava_Dado(rec::kUserExtensions, Extension(3, "33333333333", "333")));
    // PIN 9 has no user, so it adds no line. Only the three users are listed.
    EXPECT_TRUE(lista.Grava_Dado(rec::kUserExtensions, Extension(9, "99999999999", "999")));
    EXPECT_TRUE(lista.Grava_Dado(rec::kUserExtensions, Extension(2, "22222222222", "22222222222")));
    EXPECT_TRUE(lista.Grava_Dado(rec::kUserExtensions, Extension(1, "111111111111", "11")));
    // Returns 1 when there is at least one user to list. With none it returns 0, as
    // NoUsersWritesNoEmployeeLine shows.
    EXPECT_EQ(lista.ProduzirInformacoesUsuario(), 1);
  }
  // The name is the prefix followed by groups of 8 and 6 digits and ".txt".
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(),
                               std::regex(R"(Funcionarios_S1_\d{8}_\d{6}\.txt)")));
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 3u);
  // PIS, CPF, PIN text, the five-digit PIN, the nine-digit card, a privilege digit, the 52-wide
  // name and the password. Here privilege 4 shows as 1, while BRUNO's 0 shows as 0.
  EXPECT_EQ(lines[0], "111111111111 11             1           00001 000000077 1 ANA" +
                          std::string(49, ' ') + " 12345678");
  // An empty password still takes its separator and 8 spaces, so every user line ends at the same
  // column.
  EXPECT_EQ(lines[1], "22222222222  22222222222    2           00002 000000000 0 BRUNO" +
                          std::string(47, ' ') + "         ");
  // CARLA's extension arrived first, yet her line carries its PIS: joining goes by PIN, not by
  // arrival order.
  EXPECT_EQ(lines[2].substr(0, 12), "33333333333 ");
}

TEST(CListaDados, UserWithoutExtensionIsStillListed) {
  TempDir dir;
  std::string path;
  {
    CListaDados lista("F", dir.path().c_str(), nullptr, false);
    lista.Grava_Dado(rec::kUsers, User(1, "ANA", "", 0, 0));
    lista.Grava_Dado(rec::kUsers, User(2, "BIA", "", 0, 0));
    lista.Grava_Dado(rec::kUserExtensions, Extension(1, "11111111111", "1"));
    EXPECT_EQ(lista.ProduzirInformacoesUsuario(), 1);
    path = lista.Caminho();
  }
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 2u);
  // BIA has no extension, so her PIS and CPF columns are blank: 27 characters, separator included.
  EXPECT_EQ(lines[1].substr(0, 45), std::string(27, ' ') + " 2           00002");
}

TEST(CListaDados, NoUsersWritesNoEmployeeLine) {
  TempDir dir;
  CListaDados lista("F", dir.path().c_str(), nullptr, false);
  lista.Grava_Dado(rec::kUserExtensions, Extension(1, "11111111111", "1"));
  EXPECT_EQ(lista.ProduzirInformacoesUsuario(), 0);
}

// The user table holds 3000 entries. The 3001st is refused, Motivo names its PIN, and only the
// 3000 accepted users become lines.
TEST(CListaDados, MoreThan3000UsersAreDroppedNotWrittenPastTheTable) {
  TempDir dir;
  CListaDados lista("F", dir.path().c_str(), nullptr, false);
  for (std::uint16_t pin = 1; pin <= 3000; ++pin) {
    ASSERT_TRUE(lista.Grava_Dado(rec::kUsers, User(pin, "X", "", 0, 0)));
  }
  EXPECT_FALSE(lista.Grava_Dado(rec::kUsers, User(3001, "Y", "", 0, 0)));
  EXPECT_NE(std::string(lista.Motivo()).find("3001"), std::string::npos);
  // A full user table still takes an extension for a PIN already listed.
  EXPECT_TRUE(lista.Grava_Dado(rec::kUserExtensions, Extension(3000, "1", "2")));
  EXPECT_EQ(lista.ProduzirInformacoesUsuario(), 1);
  EXPECT_EQ(lista.lines_written(), 3000u);

  CListaDados extensions("D", dir.path().c_str(), nullptr, false);
  for (std::uint16_t pin = 1; pin <= 3000; ++pin) {
    ASSERT_TRUE(extensions.Grava_Dado(rec::kUserExtensions, Extension(pin, "1", "2")));
  }
  // The extension table has the same 3000-entry limit.
  EXPECT_FALSE(extensions.Grava_Dado(rec::kUserExtensions, Extension(3001, "1", "2")));
}

// A template line holds the PIS found by PIN, the finger and the Base64 of the data: "Man" gives
// "TWFu", and "Ma" gives "TWE=" with padding.
TEST(CListaDados, TemplateLinesCarryPisFingerAndBase64) {
  TempDir dir;
  std::string path;
  {
    CListaDados lista("Digitais_S1", dir.path().c_str(), nullptr, true);
    lista.Grava_Dado(rec::kUserExtensions, Extension(7, "123456789012", "1"));
    lista.Grava_Dado(rec::kUserExtensions, Extension(0, "", ""));
    EXPECT_TRUE(lista.Grava_Dado(rec::kTemplates, Template(7, 3, "Man")));
    EXPECT_TRUE(lista.Grava_Dado(rec::kTemplates, Template(8, 9, "Ma")));
    EXPECT_TRUE(lista.Grava_Dado(rec::kTemplates, Template(7, 0, "")));
    path = lista.Caminho();
  }
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "123456789012 3 TWFu");
  // PIN 8 has no extension of its own, and its PIS column reads 0000000000.
  EXPECT_EQ(lines[1], "0000000000   9 TWE=");
  // An empty template keeps the space after the finger but has no Base64 text.
  EXPECT_EQ(lines[2], "123456789012 0 ");
}

TEST(CListaDados, LongestTemplateLineIsWrittenWhole) {
  TempDir dir;
  std::string path;
  {
    CListaDados lista("D", dir.path().c_str(), nullptr, false);
    EXPECT_TRUE(lista.Grava_Dado(rec::kTemplates, Template(1, 1, std::string(604, 'x'))));
    path = lista.Caminho();
  }
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1u);
  // 604 bytes give 4 × ceil(604 / 3) = 808 Base64 characters after the 12-wide PIS column and " 1
  // ".
  EXPECT_EQ(lines[0].size(), 12u + 3u + 808u);
}

TEST(CListaDados, ControlCharactersInFieldsCannotBreakALine) {
  TempDir dir;
  std::string path;
  {
    CListaDados lista("REG3_S", dir.path().c_str(), nullptr, false);
    Bytes punch(rec::punch::kSize);
    rec::WriteU32(punch, rec::punch::kNsr, 5);
    rec::PutFieldText(punch, rec::punch::kPis, 12, "1234\n678901");
    EXPECT_TRUE(lista.Grava_Dado(rec::kPunches, punch));
    path = lista.Caminho();
  }
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1u);
  // The '\n' in the PIS is written as a space, so the record stays one line. A zero time shows as
  // 01012000 0000.
  EXPECT_EQ(lines[0], "000000005|3|01012000|0000|1234 678901 ");
}

TEST(CListaDados, FileThatCannotBeOpenedDiscardsLines) {
  TempDir dir;
  const std::string file = dir.path() + "/plain";
  std::ofstream(file) << "x";
  // The directory argument is a regular file, so no list file can be made there.
  CListaDados lista("REG3_S", file.c_str(), nullptr, true);
  EXPECT_FALSE(lista.ArquivoOK());
  Bytes punch(rec::punch::kSize, 1);
  // Grava_Dado still reports success even though the line goes nowhere.
  EXPECT_TRUE(lista.Grava_Dado(rec::kPunches, punch));
}

}  // namespace
}  // namespace vexor
