// Employee and fingerprint commands against the simulated clock.
#include "ApiFixture.h"
#include "records/Bytes.h"

namespace vexor::api_test {
namespace {

class Employees : public ApiTest {
 protected:
  int Include(const char* name, const char* password, const char* card, const char* pis,
              const char* cpf, const char* kind) {
    // Passes the arguments through unchanged. "-" is used below for an empty password or CPF.
    return VX7100_CadastrarEmpregado(kIp, kKey, port(), name, password, card, pis, cpf, kind);
  }
  // The user record of the last CMD_GRAVAR_USUARIO the clock received.
  std::vector<std::uint8_t> LastUserWrite() const {
    const auto writes = Requests(vxsim::CMD_GRAVAR_USUARIO);
    // An empty vector when nothing was written, so the size checks fail instead of reading past
    // the end.
    if (writes.empty()) return {};
    const auto p = writes.back().Payload();
    return std::vector<std::uint8_t>(p.begin(), p.end());
  }
  bool ClockKnows(const std::string& pis) const {
    bool found = false;
    // Inspect runs the callback on the clock's state, so the result is copied out through the
    // captured flag.
    sim_.Inspect([&](const vxsim::ClockState& s) { found = s.UserByPis(pis).has_value(); });
    return found;
  }
};

TEST_F(Employees, IncludedEmployeeFieldsReachTheClock) {
  struct Case {
    const char* password;
    const char* card;
    const char* kind;
    std::string stored_password;
    std::uint32_t stored_card;
    std::uint8_t privilege;
  } cases[] = {
      {"12345678", "0123", "0", "12345678", 0, 0},
      {"-", "123", "1", "", 123, 4},
      {"7", "4294967295", "2", "7", 4294967295u, 4},
  };
  for (const Case& c : cases) {
    // As the cases show, "-" stores an empty password. Kind "0" stores privilege byte 0 and kinds
    // "1" and "2" store 4. The uint32 maximum 4294967295 is kept as given, while "0123" under kind
    // "0" is stored as 0.
    ASSERT_EQ(Include("ANA", c.password, c.card, kPis1, "12345678901", c.kind), VX7100_OK);
    const auto w = LastUserWrite();
    // The 124-byte user record holds the number (u16) at 0, privilege at 2, password at 3 (8
    // characters), name at 11 (52), card (u32) at 64, a 23-character field at 68 and the CPF at
    // 107 (14).
    ASSERT_EQ(w.size(), 124u);
    EXPECT_EQ(records::FieldText(w, 3, 8), c.stored_password);
    EXPECT_EQ(records::ReadU32(w, 64), c.stored_card);
    EXPECT_EQ(w[2], c.privilege);
    // The field at 68 holds the user number in decimal, so user 5 gives "5".
    EXPECT_EQ(records::FieldText(w, 68, 23), std::to_string(records::ReadU16(w, 0)));
    EXPECT_EQ(records::FieldText(w, 92 + 15, 14), "12345678901");
  }
  EXPECT_TRUE(ClockKnows(kPis1));
  EXPECT_NE(CommandLog().find("[INFO] - Cadastro de novo funcionário bem-sucedido."),
            std::string::npos);
}

TEST_F(Employees, InvalidEmployeeDataIsRefusedWithItsText) {
  struct Case {
    const char* password;
    const char* card;
    const char* pis;
    const char* cpf;
    const char* text;
  } cases[] = {
      {"123456789", "0", kPis1, "-", "Senha de usuário inválida."},
      {"1234567a", "0", kPis1, "-", "Senha de usuário inválida."},
      {"-", "12345678901", kPis1, "-", "Numero de cartão inválido."},
      {"-", "4294967296", kPis1, "-", "Numero de cartão inválido."},
      {"-", "0", "12345678901", "-", "PIS inválido."},
      {"-", "0", kPis1, "123.456", "CPF inválido."},
  };
  for (const Case& c : cases) {
    // Each case fails validation, so ERRO_ARGUMENTO comes back and its message is logged. The
    // cases are a 9-character or non-digit password, a card of 11 digits or above 4294967295, a
    // PIS with a bad check digit and a CPF with punctuation.
    EXPECT_EQ(Include("ANA", c.password, c.card, c.pis, c.cpf, "0"), VX7100_ERRO_ARGUMENTO)
        << c.text;
    EXPECT_NE(CommandLog().find(std::string("[ERRO] - ") + c.text), std::string::npos) << c.text;
  }
  // No refused case writes a user to the clock.
  EXPECT_TRUE(Requests(vxsim::CMD_GRAVAR_USUARIO).empty());
}

TEST_F(Employees, AlterAndDeleteFindTheEmployeeByPis) {
  const auto number = sim_.AddUser({kPis1, "ANA", "", "", 0, false});
  EXPECT_EQ(VX7100_AlterarDadosEmpregado(kIp, kKey, port(), "ANA MARIA", "-", "0", kPis1, "-", "0"),
            VX7100_OK);
  // Altering rewrites the record under the user number the clock already holds for that PIS.
  EXPECT_EQ(records::ReadU16(LastUserWrite(), 0), number);
  EXPECT_EQ(records::FieldText(LastUserWrite(), 11, 52), "ANA MARIA");

  // A well-formed PIS unknown to the clock fails as ERRO_OPERACAO. A malformed one fails as
  // ERRO_ARGUMENTO, logged as "PIS incorreto.".
  EXPECT_EQ(VX7100_AlterarDadosEmpregado(kIp, kKey, port(), "X", "-", "0", kPis2, "-", "0"),
            VX7100_ERRO_OPERACAO);
  EXPECT_EQ(VX7100_AlterarDadosEmpregado(kIp, kKey, port(), "X", "-", "0", "1234567890a", "-", "0"),
            VX7100_ERRO_ARGUMENTO);
  EXPECT_NE(CommandLog().find("[ERRO] - PIS incorreto."), std::string::npos);

  EXPECT_EQ(VX7100_ExcluirEmpregado(kIp, kKey, port(), kPis1), VX7100_OK);
  EXPECT_FALSE(ClockKnows(kPis1));
  // After the first delete the PIS is gone, so a second delete fails. A bad check digit is refused
  // as an argument error but logged at INFO level.
  EXPECT_EQ(VX7100_ExcluirEmpregado(kIp, kKey, port(), kPis1), VX7100_ERRO_OPERACAO);
  EXPECT_EQ(VX7100_ExcluirEmpregado(kIp, kKey, port(), "12345678901"), VX7100_ERRO_ARGUMENTO);
  EXPECT_NE(CommandLog().find("[INFO] - PIS inválido."), std::string::npos);
}

TEST_F(Employees, TemplateWriteCarriesFingerSizeAndBytes) {
  const auto number = sim_.AddUser({kPis1, "ANA", "", "", 0, false});
  ASSERT_EQ(VX7100_CadastrarDigitaisEmpregado(kIp, kKey, port(), kPis1, 9, "TWFu"), VX7100_OK);
  const auto writes = Requests(vxsim::CMD_GRAVAR_DIGITAL);
  ASSERT_EQ(writes.size(), 1u);
  const auto p = writes[0].Payload();
  // The payload holds the user number low byte first, finger 9, the length 3 in two bytes, then
  // the bytes "TWFu" decodes to.
  EXPECT_EQ(
      std::vector<std::uint8_t>(p.begin(), p.end()),
      (std::vector<std::uint8_t>{static_cast<std::uint8_t>(number),
                                 static_cast<std::uint8_t>(number >> 8), 9, 3, 0, 'M', 'a', 'n'}));
  // A tab inside the Base64 text is refused before anything is sent.
  EXPECT_EQ(VX7100_CadastrarDigitaisEmpregado(kIp, kKey, port(), kPis1, 1, "TW\tFu"),
            VX7100_ERRO_ARGUMENTO);
  EXPECT_EQ(VX7100_CadastrarDigitaisEmpregado(kIp, kKey, port(), kPis2, 1, "TWFu"),
            VX7100_ERRO_OPERACAO);
  EXPECT_NE(CommandLog().find(
                "[ERRO] - Erro ao cadastrar digital de funcionário. Funcionário não encontrado."),
            std::string::npos);

  EXPECT_EQ(VX7100_ExcluirDigitaisEmpregado(kIp, kKey, port(), kPis1), VX7100_OK);
  sim_.Inspect([](const vxsim::ClockState& s) { EXPECT_EQ(s.TemplateCount(), 0u); });
}

TEST_F(Employees, TemplatesOfOneEmployeeAreAppendedToTheirFile) {
  const auto number = sim_.AddUser({kPis1, "ANA", "", "", 0, false});
  ASSERT_TRUE(sim_.AddTemplate(number, 6, {'M', 'a'}));
  ASSERT_TRUE(sim_.AddTemplate(number, 1, {'M', 'a', 'n'}));
  const std::string dir = out_dir();
  ASSERT_EQ(VX7100_ListarDigitaisEmpregado(kIp, kKey, port(), kPis1, dir.c_str()), VX7100_OK);
  ASSERT_EQ(VX7100_ListarDigitaisEmpregado(kIp, kKey, port(), kPis1, dir.c_str()), VX7100_OK);
  const std::string name =
      std::string(kPis1) + "_Digitais_" + vxsim::Config{}.serial_number + ".txt";
  // Finger 1 is listed before finger 6 although it was added later. The second call appends to the
  // same file rather than replacing it, so four lines result.
  EXPECT_EQ(Lines(name), (std::vector<std::string>{"TWFu", "TWE=", "TWFu", "TWE="}));

  // The path "0" is refused as ERRO_OPERACAO with its own log message.
  EXPECT_EQ(VX7100_ListarDigitaisEmpregado(kIp, kKey, port(), kPis1, "0"), VX7100_ERRO_OPERACAO);
  EXPECT_NE(CommandLog().find("[ERRO] - Caminho especificado está incorreto."), std::string::npos);
  // An unknown PIS here returns ERRO_ARGUMENTO, unlike the template write above, which returns
  // ERRO_OPERACAO.
  EXPECT_EQ(VX7100_ListarDigitaisEmpregado(kIp, kKey, port(), kPis2, dir.c_str()),
            VX7100_ERRO_ARGUMENTO);

  sim_.AddUser({kPis3, "SEM", "", "", 0, false});
  // An employee with no templates still succeeds, creates no file and logs an INFO line instead.
  EXPECT_EQ(VX7100_ListarDigitaisEmpregado(kIp, kKey, port(), kPis3, dir.c_str()), VX7100_OK);
  EXPECT_TRUE(FilesStartingWith(std::string(kPis3)).empty());
  EXPECT_NE(
      CommandLog().find("[INFO] - Funcionário não possui digitais cadastradas no equipamento."),
      std::string::npos);
}

}  // namespace
}  // namespace vexor::api_test
