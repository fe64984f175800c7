// Results that say what happened: addresses as written, arguments never cut,
// a full disk, a clock that moved to its new address, the outcome of every
// command in the log, and nothing on the host program's standard streams.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "ApiFixture.h"

namespace vexor::api_test {
namespace {

class SoundResults : public ApiTest {};

TEST_F(SoundResults, ZeroPaddedAddressIsReadAsDecimal) {
  sim_.GeneratePunches(3);
  // Read as octal, "127.000.000.001" would still be 127.0.0.1; "0127..." would not even parse.
  EXPECT_EQ(VX7100_ExportaAFDRegistro3("127.000.000.001", kKey, port(), 0, out_dir().c_str()),
            VX7100_OK);
  EXPECT_EQ(OnlyFile("REG3_").size(), 3u);
  // 127.0.0.010 is 127.0.0.10, where no clock answers: read as octal it would be 127.0.0.8.
  vxsim::Config moved;
  moved.bind_address = "127.0.0.10";
  vxsim::Simulator ten(moved);
  const std::string ten_port = std::to_string(ten.Start());
  char text[512] = {};
  EXPECT_EQ(VX7100_RecuperarNumeroSerie("127.000.000.010", kKey, ten_port.c_str(), text),
            VX7100_OK);
  EXPECT_STREQ(text, "00071000000000001");
}

TEST_F(SoundResults, ArgumentLongerThanItsBufferIsRefusedNotCut) {
  sim_.GeneratePunches(1);
  vxsim::UserSpec user;
  user.pis = kPis1;
  user.name = "ANA";
  sim_.AddUser(user);
  const std::string long_dir = out_dir() + "/" + std::string(256 - out_dir().size(), 'd');
  ASSERT_EQ(long_dir.size(), 257u);
  const std::string fits_dir = long_dir.substr(0, 255);
  const std::string template_1199(1199, 'A');
  const std::string template_1200(1200, 'A');
  const struct {
    const char* name;
    std::function<int()> call;
    int expected;
  } cases[] = {
      {"directory of 256 characters",
       [&] { return VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, long_dir.c_str()); },
       VX7100_ERRO_ARGUMENTO},
      {"directory of 255 characters that does not exist",
       [&] { return VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, fits_dir.c_str()); },
       VX7100_ERRO_DIRETORIO},
      {"template of 1200 characters",
       [&] {
         return VX7100_CadastrarDigitaisEmpregado(kIp, kKey, port(), kPis1, 1,
                                                  template_1200.c_str());
       },
       VX7100_ERRO_ARGUMENTO},
      {"name of 256 characters",
       [&] {
         const std::string name(256, 'N');
         return VX7100_CadastrarEmpregado(kIp, kKey, port(), name.c_str(), nullptr, nullptr, kPis2,
                                          nullptr, "0");
       },
       VX7100_ERRO_ARGUMENTO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.ClearTraffic();
    EXPECT_EQ(c.call(), c.expected);
    if (c.expected == VX7100_ERRO_ARGUMENTO) {
      EXPECT_TRUE(sim_.Received().empty());
    }
  }
  EXPECT_NE(CommandLog().find("[ERRO] - Argumento excede o tamanho máximo."), std::string::npos);
  // 1199 characters still fit: the template reaches the clock (and is refused there as
  // undecodable or accepted; either way it was sent whole).
  sim_.ClearTraffic();
  VX7100_CadastrarDigitaisEmpregado(kIp, kKey, port(), kPis1, 1, template_1199.c_str());
  EXPECT_FALSE(sim_.Received().empty());
}

// A file-size limit stands in for a full disk: an export or a list cannot write its lines, and
// says so, leaving nothing under its name.
TEST_F(SoundResults, FileThatCannotBeWrittenGivesMinus4AndLeavesNoFile) {
  constexpr rlim_t kLimit = 16 * 1024;
  sim_.GeneratePunches(2000);  // about 78 KB of lines
  for (int i = 0; i < 600; ++i) {
    vxsim::UserSpec user;
    char pis[16];
    std::snprintf(pis, sizeof pis, "1%010d", i);
    user.pis = pis;
    user.name = "FUNCIONARIO NUMERO " + std::to_string(i) + " DA LISTA DE TESTE";
    sim_.AddUser(user);
  }
  const struct {
    const char* name;
    std::function<int(const char*)> call;
  } cases[] = {
      {"AFD export",
       [&](const char* dir) { return VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, dir); }},
      {"employee list",
       [&](const char* dir) { return VX7100_ListarEmpregadosCadastrados(kIp, kKey, port(), dir); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the limit the file outgrows it, so the limit is what the call runs into.
    const std::string whole = out_dir() + "/whole-" + std::to_string(&c - cases);
    std::filesystem::create_directory(whole);
    ASSERT_EQ(c.call(whole.c_str()), VX7100_OK);
    std::uintmax_t size = 0;
    for (const auto& f : std::filesystem::directory_iterator(whole)) size += f.file_size();
    ASSERT_GT(size, kLimit);

    const std::string dir = out_dir() + "/limited-" + std::to_string(&c - cases);
    std::filesystem::create_directory(dir);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // In the child only: the library's call, a limit on every file written, and the signal
      // that limit raises ignored, so a write fails with EFBIG as on a full disk.
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{kLimit, kLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const int result = c.call(dir.c_str());
      ::_exit(result == VX7100_ERRO_ARQUIVO ? 0 : 100 + result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "result " << WEXITSTATUS(status) - 100;
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
  EXPECT_NE(CommandLog().find("[ERRO] - Erro ao gravar arquivo "), std::string::npos);
}

TEST_F(SoundResults, ClockSilentAfterAddressChangeAndAtCloseHasTakenTheAddress) {
  const struct {
    const char* name;
    vxsim::FaultAction on_change;
    int expected;
  } cases[] = {
      {"silent to the change and to the close", vxsim::FaultAction::kSilent, VX7100_OK},
      {"refused change", vxsim::FaultAction::kRefuse, VX7100_ERRO_OPERACAO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.ClearFaults();
    sim_.AddFault({c.on_change, vxsim::CMD_DEFINIR_OPCAO});
    sim_.AddFault({vxsim::FaultAction::kSilent, vxsim::CMD_DESCONECTAR});
    EXPECT_EQ(VX7100_ConfigurarEnderecoIP(kIp, kKey, port(), "10.0.0.9"), c.expected);
  }
}

TEST_F(SoundResults, TemplateDeletionLogsItsOutcome) {
  vxsim::UserSpec user;
  user.pis = kPis1;
  user.name = "ANA";
  sim_.AddUser(user);
  EXPECT_EQ(VX7100_ExcluirDigitaisEmpregado(kIp, kKey, port(), kPis1), VX7100_OK);
  EXPECT_NE(CommandLog().find("[INFO] - Exclusão de digitais de funcionário bem-sucedida.\n"),
            std::string::npos);
  EXPECT_EQ(VX7100_ExcluirDigitaisEmpregado(kIp, kKey, port(), kPis2), VX7100_ERRO_OPERACAO);
  EXPECT_NE(CommandLog().find("[ERRO] - Erro ao excluir digitais de funcionário.\n"),
            std::string::npos);
}

TEST_F(SoundResults, LibraryWritesNothingToTheStandardStreams) {
  sim_.GeneratePunches(2);
  const std::string file = out_dir() + "/plain.txt";
  test::WriteFile(file, "x");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // A directory argument that names a file: the export file cannot be created.
  VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, file.c_str());
  // A log directory that cannot hold the log.
  test::WriteFile(dir_.path() / "Vexor7100.ini", "TIMEOUT=1\nCAMINHO_LOG=" + file + "\n");
  VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, out_dir().c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace vexor::api_test
