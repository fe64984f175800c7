// The employee list and the template list against the simulated clock.
#include <regex>

#include "ApiFixture.h"

namespace vexor::api_test {
namespace {

// Both helpers write their list into out_dir, and the tests read it back through the fixture's
// file helpers.
class Lists : public ApiTest {
 protected:
  int ListEmployees() {
    return VX7100_ListarEmpregadosCadastrados(kIp, kKey, port(), out_dir().c_str());
  }
  int ListTemplates() {
    return VX7100_ListarTodasDigitaisCadastradas(kIp, kKey, port(), out_dir().c_str());
  }
};

// ANA's line is made of: PIS, 2 blanks, CPF, 4 blanks, the user number padded with blanks to 11,
// the same number as 5 digits, card 77 as "000000077", privilege 1, the name padded to 52, and the
// password. For example, user 3 gives "3" followed by 10 blanks, then " 00003".
TEST_F(Lists, EmployeeLinesJoinEachUserWithPisAndCpf) {
  const auto ana = sim_.AddUser({kPis1, "ANA", "12345678901", "12345678", 77, true});
  const auto bruno = sim_.AddUser({kPis2, "BRUNO", "98765432100", "", 0, false});
  sim_.AddUser({kPis3, "CARLA", "1", "1", 5, false});
  ASSERT_EQ(ListEmployees(), VX7100_OK);

  const auto files = FilesStartingWith("Funcionarios_");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      files[0],
      std::regex("Funcionarios_" + vxsim::Config{}.serial_number + R"(_\d{8}_\d{6}\.txt)")));
  const auto lines = Lines(files[0]);
  ASSERT_EQ(lines.size(), 3u);
  char number[8];
  std::snprintf(number, sizeof number, "%05u", unsigned{ana});
  EXPECT_EQ(lines[0], std::string(kPis1) + "  12345678901    " + std::to_string(ana) +
                          std::string(11 - std::to_string(ana).size(), ' ') + " " + number +
                          " 000000077 1 ANA" + std::string(49, ' ') + " 12345678");
  // The user number as text, blank-padded to 11, then 5 digits, card 0, ordinary privilege.
  std::snprintf(number, sizeof number, "%05u", unsigned{bruno});
  // The 29 characters starting at offset 28 cover the padded number, the 5-digit number, the
  // 9-digit card and the privilege flag.
  const std::string fields = lines[1].substr(28, 11 + 1 + 5 + 1 + 9 + 1 + 1);
  EXPECT_EQ(fields, std::to_string(bruno) + std::string(11 - std::to_string(bruno).size(), ' ') +
                        " " + number + " 000000000 0");
  // BRUNO has an empty password, so his line ends in a separator blank followed by 8 blanks.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 9), " " + std::string(8, ' '));
  EXPECT_NE(CommandLog().find("[INFO] - Listagem de funcionários bem-sucedida."),
            std::string::npos);
}

TEST_F(Lists, ClockWithoutUsersGivesNoEmployeeList) {
  EXPECT_EQ(ListEmployees(), VX7100_ERRO_OPERACAO);
  EXPECT_TRUE(OnlyFile("Funcionarios_").empty());
  EXPECT_NE(CommandLog().find("[ERRO] - Erro ao listar funcionários."), std::string::npos);
}

// With 3001 users, the first 3000 are still written to the file, but the call reports an operation
// error and logs that the 3000-user table is full.
TEST_F(Lists, MoreUsersThanTheTableHoldsIsReportedNotOverrun) {
  sim_.GenerateUsers(3001);
  EXPECT_EQ(ListEmployees(), VX7100_ERRO_OPERACAO);
  EXPECT_EQ(OnlyFile("Funcionarios_").size(), 3000u);
  EXPECT_NE(CommandLog().find("Tabela de 3000 usuários cheia"), std::string::npos) << CommandLog();
}

// Template data is listed in base64: "Man" becomes "TWFu", "Ma" becomes "TWE=", and an empty
// template leaves nothing after the last blank. A template whose user number matches no user gets
// the zero placeholder where the PIS would be.
TEST_F(Lists, TemplateLinesCarryThePisOfTheirUser) {
  const auto user = sim_.AddUser({"123456789012", "ANA", "1", "", 0, false});
  ASSERT_TRUE(sim_.AddTemplate(user, 3, {'M', 'a', 'n'}));
  ASSERT_TRUE(sim_.AddTemplate(user, 0, {}));
  ASSERT_TRUE(sim_.AddTemplate(999, 9, {'M', 'a'}));  // no user of that number
  ASSERT_EQ(ListTemplates(), VX7100_OK);
  const auto files = FilesStartingWith("Digitais_");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Lines(files[0]), (std::vector<std::string>{"123456789012 0 ", "123456789012 3 TWFu",
                                                       "0000000000   9 TWE="}));
}

// The stream is built by hand: a 4-byte count of 2, then two records. The 700-byte template makes
// a 706-byte record, which is dropped and logged; the valid record still appears in the file, but
// the call as a whole fails.
TEST_F(Lists, OversizeTemplateIsSkippedAndTheListFails) {
  std::vector<std::uint8_t> stream = {2, 0, 0, 0};
  for (const auto& record : {vxsim::MakeTemplateRecord(5, 1, std::vector<std::uint8_t>(700, 7)),
                             vxsim::MakeTemplateRecord(5, 2, {'M', 'a', 'n'})}) {
    stream.insert(stream.end(), record.begin(), record.end());
  }
  sim_.SetTableOverride(2, stream);
  EXPECT_EQ(ListTemplates(), VX7100_ERRO_OPERACAO);
  EXPECT_EQ(OnlyFile("Digitais_"), std::vector<std::string>{"0000000000   2 TWFu"});
  EXPECT_NE(CommandLog().find("[ERRO] - Registro de digital de 706 bytes descartado"),
            std::string::npos)
      << CommandLog();
}

}  // namespace
}  // namespace vexor::api_test
