// The clock's address given as a host name: resolved to its first IPv4
// address; a name that resolves to nothing is an invalid argument.
#include <cstring>

#include "ApiFixture.h"

namespace vexor::api_test {
namespace {

using HostNames = ApiTest;

TEST_F(HostNames, NameIsResolvedAndANameThatDoesNotResolveIsAnInvalidArgument) {
  char texto[256] = {};
  ASSERT_EQ(VX7100_RecuperarNumeroSerie("localhost", kKey, port(), texto), VX7100_OK)
      << CommandLog();
  EXPECT_EQ(std::string(texto), vxsim::Config{}.serial_number);

  const auto asked = sim_.Received().size();
  for (const char* bad : {"nao-existe.invalid", "300.1.1.1", " localhost", "local host"}) {
    std::memset(texto, 0, sizeof texto);
    EXPECT_EQ(VX7100_RecuperarNumeroSerie(bad, kKey, port(), texto), -5) << bad;
  }
  EXPECT_EQ(sim_.Received().size(), asked) << "no packet for an address that is none";
  EXPECT_NE(CommandLog().find("Endreco IP fornecido não é válido."), std::string::npos);
}

}  // namespace
}  // namespace vexor::api_test
