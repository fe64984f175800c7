// What a host program sees of the library: its symbols, the argument rules
// every export applies before any work, and the output copying rules.
#include <cstdio>
#include <functional>

#include "ApiFixture.h"
#include "records/Bytes.h"

namespace vexor::api_test {
namespace {

class ArgumentRules : public ApiTest {};

// Every entry is a call whose arguments are valid except for one, which is null, empty or out of
// range. For example, entries 11 and 12 pass fingers -1 and 10, and entry 14 passes a null key.
// Each entry must return VX7100_ERRO_ARGUMENTO, and the simulator must receive no packet.
TEST_F(ArgumentRules, MissingRequiredArgumentsAnswerMinus5BeforeAnyFileOrSocket) {
  char text[VX7100_TAMANHO_TEXTO];
  int count = 0;
  const char* p = port();
  const std::function<int()> calls[] = {
      [&] { return VX7100_RecuperarNumeroSerie(nullptr, kKey, p, text); },
      [&] { return VX7100_RecuperarNumeroSerie(kIp, "", p, text); },
      [&] { return VX7100_RecuperarNumeroMaxUsuarios(kIp, kKey, nullptr, &count); },
      [&] { return VX7100_ConfigurarEnderecoIP(kIp, kKey, p, ""); },
      [&] { return VX7100_ConfigurarEmpregador(kIp, kKey, p, "N", "0", nullptr, "0", "R"); },
      [&] { return VX7100_CadastrarEmpregado(kIp, kKey, p, nullptr, "1", "0", kPis1, "-", "0"); },
      [&] { return VX7100_CadastrarEmpregado(kIp, kKey, p, "N", "1", "0", "", "-", "0"); },
      [&] {
        return VX7100_AlterarDadosEmpregado(kIp, kKey, p, "N", "1", "0", kPis1, "-", nullptr);
      },
      [&] { return VX7100_ExcluirEmpregado(kIp, kKey, p, nullptr); },
      [&] { return VX7100_ListarDigitaisEmpregado(kIp, kKey, p, nullptr, out_dir().c_str()); },
      [&] { return VX7100_ListarDigitaisEmpregado(kIp, kKey, p, "", out_dir().c_str()); },
      [&] { return VX7100_CadastrarDigitaisEmpregado(kIp, kKey, p, kPis1, -1, "TWFu"); },
      [&] { return VX7100_CadastrarDigitaisEmpregado(kIp, kKey, p, kPis1, 10, "TWFu"); },
      [&] { return VX7100_CadastrarDigitaisEmpregado(kIp, kKey, p, kPis1, 3, nullptr); },
      [&] { return VX7100_ExportaAFDRegistro3(kIp, nullptr, p, 0, out_dir().c_str()); },
  };
  // The settings file is removed so that the directory starts empty. Any file found there at the
  // end would show that some call wrote settings or a log before it rejected its arguments.
  std::filesystem::remove(dir_.path() / "Vexor7100.ini");
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    // The index in the message names the failing entry; for example, "call 11" is the finger -1
    // case.
    EXPECT_EQ(calls[i](), VX7100_ERRO_ARGUMENTO) << "call " << i;
  }
  EXPECT_TRUE(sim_.Received().empty());
  EXPECT_TRUE(dir_.Files().empty()) << "no settings file, no log";
}

// Fingers 0 and 9 are the edges of the accepted range. Both calls pass the argument check and
// reach the user lookup by PIS, which fails because no user has kPis1. The count of two lookups
// shows that both calls reached the clock.
TEST_F(ArgumentRules, FingerIndexBoundsRunTheCommand) {
  for (int finger : {0, 9}) {
    EXPECT_EQ(VX7100_CadastrarDigitaisEmpregado(kIp, kKey, port(), kPis1, finger, "TWFu"),
              VX7100_ERRO_OPERACAO);  // the PIS is unknown to the clock
  }
  EXPECT_EQ(Requests(vxsim::CMD_PIN_POR_PIS).size(), 2u);
}

// Null optional fields are sent as placeholders: the password and the CPF go as "-", which the
// record stores as empty text, and the card goes as "0". The 124-byte payload is a 92-byte user
// record followed by a 32-byte extension, and it is read below at fixed offsets.
TEST_F(ArgumentRules, AbsentOptionalEmployeeFieldsTravelAsPlaceholders) {
  ASSERT_EQ(
      VX7100_CadastrarEmpregado(kIp, kKey, port(), "ANA", nullptr, nullptr, kPis1, nullptr, "0"),
      VX7100_OK);
  const auto writes = Requests(vxsim::CMD_GRAVAR_USUARIO);
  ASSERT_EQ(writes.size(), 1u);
  const auto payload = writes[0].Payload();
  ASSERT_EQ(payload.size(), 124u);
  const auto user = payload.first(92);
  const auto ext = payload.subspan(92);
  EXPECT_EQ(records::FieldText(user, 3, 8), "");   // password "-": empty
  EXPECT_EQ(records::ReadU32(user, 64), 0u);       // card "0"
  EXPECT_EQ(records::FieldText(ext, 15, 14), "");  // CPF "-": empty
  EXPECT_EQ(records::FieldText(ext, 2, 12), kPis1);
  EXPECT_EQ(records::FieldText(user, 11, 52), "ANA");
}

// A null directory is taken as the relative path "0". Creating "0" under the fixture directory
// turns the same export call from VX7100_ERRO_DIRETORIO into success, with exactly one file left
// there. An empty string is still refused as a directory.
TEST_F(ArgumentRules, AbsentDirectoryBecomesZeroWhichIsNoPath) {
  EXPECT_EQ(VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, nullptr), VX7100_ERRO_DIRETORIO);
  EXPECT_EQ(VX7100_ListarEmpregadosCadastrados(kIp, kKey, port(), ""), VX7100_ERRO_DIRETORIO);
  std::filesystem::create_directory(dir_.path() / "0");
  EXPECT_EQ(VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, nullptr), VX7100_OK);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "0"), {}), 1);
}

// A null output pointer still lets the command run and return OK. A non-null output is written
// only when the call succeeds, so the refused read leaves count at -77.
TEST_F(ArgumentRules, OutputsAreCopiedOnlyByTheirRules) {
  char text[VX7100_TAMANHO_TEXTO] = "untouched";
  EXPECT_EQ(VX7100_RecuperarNumeroSerie(kIp, kKey, port(), nullptr), VX7100_OK);
  EXPECT_EQ(VX7100_RecuperarNumeroSerie(kIp, kKey, port(), text), VX7100_OK);
  EXPECT_STREQ(text, vxsim::Config{}.serial_number.c_str());

  int count = -77;
  EXPECT_EQ(VX7100_RecuperarNumeroMaxUsuarios(kIp, kKey, port(), nullptr), VX7100_OK);
  sim_.AddFault({vxsim::FaultAction::kRefuse, vxsim::CMD_LER_CAPACIDADES});
  EXPECT_EQ(VX7100_RecuperarNumeroMaxUsuarios(kIp, kKey, port(), &count), VX7100_ERRO_OPERACAO);
  EXPECT_EQ(count, -77);
  sim_.ClearFaults();
  EXPECT_EQ(VX7100_RecuperarNumeroMaxUsuarios(kIp, kKey, port(), &count), VX7100_OK);
  EXPECT_EQ(count, static_cast<int>(vxsim::Config{}.user_capacity));
}

// The text reads "FALHA" unless the clock's status maps to another word. The simulator's default
// status gives "OK", while the status "PAPEL" leaves "FALHA".
TEST_F(ArgumentRules, StatusTextStaysFalhaUnlessTheClockReplacesIt) {
  char text[VX7100_TAMANHO_TEXTO] = {};
  EXPECT_EQ(VX7100_RecuperarStatusEquipamento(kIp, kKey, port(), text), VX7100_OK);
  EXPECT_STREQ(text, "OK");
  sim_.SetOption("STATUS", "PAPEL");
  EXPECT_EQ(VX7100_RecuperarStatusEquipamento(kIp, kKey, port(), text), VX7100_OK);
  EXPECT_STREQ(text, "FALHA");
}

// This fixture's clock stays silent at the close that follows an address change, as a clock that
// has already moved to its new address would.
class AddressChange : public ApiTest {
 protected:
  static vxsim::Config Silent() {
    vxsim::Config c;
    c.address_change = vxsim::AddressChange::kSilent;
    return c;
  }
  AddressChange() : ApiTest(Silent()) {}
};

// The call succeeds even though the close is not acknowledged. Exactly one set-option request is
// sent, and its payload is the plain text "IPAddress=" followed by the new address.
TEST_F(AddressChange, UnacknowledgedCloseAfterANewAddressCountsAsSuccess) {
  EXPECT_EQ(VX7100_ConfigurarEnderecoIP(kIp, kKey, port(), "127.0.0.9"), VX7100_OK);
  const auto sets = Requests(vxsim::CMD_DEFINIR_OPCAO);
  ASSERT_EQ(sets.size(), 1u);
  const auto payload = sets[0].Payload();
  EXPECT_EQ(std::string(payload.begin(), payload.end()), "IPAddress=127.0.0.9");
}

// With the default fixture, a silent close after a gateway change is not excused and gives
// VX7100_ERRO_DESCONEXAO.
TEST_F(ArgumentRules, UnacknowledgedCloseIsMinus6ForOtherSettings) {
  sim_.AddFault({vxsim::FaultAction::kSilent, vxsim::CMD_DESCONECTAR});
  EXPECT_EQ(VX7100_ConfigurarGateWay(kIp, kKey, port(), "10.0.0.1"), VX7100_ERRO_DESCONEXAO);
}

}  // namespace
}  // namespace vexor::api_test
