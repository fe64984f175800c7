// The command frame's own paths: settings, argument checks and sessions that never open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "TempDir.h"
#include "commands/Comunica.h"
#include "transport/UdpSocket.h"

namespace vexor {
namespace {

using test::ReadFile;
using test::ScopedCwd;
using test::TempDir;
using test::WriteFile;

// Each test runs in its own working directory, where the settings file and the logs land.
class FrameTest : public ::testing::Test {
 protected:
  // dir_ is declared before cwd_, so the directory exists before ScopedCwd switches into it.
  // Comunica then finds Vexor7100.ini and writes its log there.
  FrameTest() : cwd_(dir_.path()) {}

  void Settings(const std::string& text) { WriteFile(dir_.path() / "Vexor7100.ini", text); }
  std::string CommandLog() const {
    for (const auto& name : dir_.Files()) {
      if (name.rfind("LogComunica_", 0) == 0) return ReadFile(dir_.path() / name);
    }
    return "";
  }

  TempDir dir_;
  ScopedCwd cwd_;
};

// Each leading argument is checked before any session opens. A bad address, a non-numeric key or a
// non-numeric port each returns kResultadoArgumento, clears the preset text and logs that
// argument's own error line.
TEST_F(FrameTest, InvalidLeadingArgumentsAnswerMinus5WithTheirText) {
  struct Case {
    const char* ip;
    const char* key;
    const char* port;
    const char* text;
  } cases[] = {
      {"300.1.1.1", "0", "0", "[ERRO] - Endreco IP fornecido não é válido.\n"},
      {"127.0.0.1", "12a", "0", "[ERRO] - Chave de acesso não é numérica.\n"},
      {"127.0.0.1", "0", "43x", "[ERRO] - Porta de comunicação não é numérica.\n"},
  };
  for (const auto& c : cases) {
    Comunica com;
    std::strcpy(com.TextoResultado(), "FALHA");
    EXPECT_EQ(com.ProcessarComando(13, 3, c.ip, c.key, c.port), kResultadoArgumento) << c.text;
    EXPECT_STREQ(com.TextoResultado(), "");
    EXPECT_NE(CommandLog().find(c.text), std::string::npos) << CommandLog();
  }
}

// An empty key, a null key, and command 1 given only three arguments without its new address all
// return kResultadoInesperado. Each logs the same "Parâmetros incorretos" line, so the line must
// appear three times.
TEST_F(FrameTest, EmptyOrMissingArgumentsStopBeforeAnySession) {
  Comunica a;
  EXPECT_EQ(a.ProcessarComando(13, 3, "127.0.0.1", "", "0"), kResultadoInesperado);
  Comunica b;
  EXPECT_EQ(b.ProcessarComando(13, 3, "127.0.0.1", static_cast<const char*>(nullptr), "0"),
            kResultadoInesperado);
  Comunica c;  // command 1 needs the new address
  EXPECT_EQ(c.ProcessarComando(1, 3, "127.0.0.1", "0", "0"), kResultadoInesperado);
  std::string log = CommandLog();
  size_t count = 0;
  for (size_t p = log.find("[ERRO] - Parâmetros incorretos\n"); p != std::string::npos;
       p = log.find("[ERRO] - Parâmetros incorretos\n", p + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3u) << log;
}

TEST_F(FrameTest, NoSettingsFileCreatesAnEmptyOneAndKeepsDefaults) {
  Comunica com;
  // With no settings file, LerArquivoConfiguracao creates an empty one and returns 1. The timeout
  // stays at 10 and both debug flags stay off.
  EXPECT_EQ(com.LerArquivoConfiguracao(), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "Vexor7100.ini"));
  EXPECT_EQ(ReadFile(dir_.path() / "Vexor7100.ini"), "");
  EXPECT_EQ(com.TimeOut(), 10);
  EXPECT_FALSE(com.ModoDebugAtivo());
  EXPECT_FALSE(com.Debug());
}

TEST_F(FrameTest, SettingsLinesApplyInTurnAndTheLastValidWins) {
  TempDir logs;
  // Lines apply in order. 256 and " 5" are rejected, so the 0 that came before them wins. A second
  // CAMINHO_LOG naming a missing directory is dropped. The lower-case "debug=sim" does not turn
  // debug on.
  Settings("TIMEOUT=30\r\nTIMEOUT=256\nTIMEOUT=0\nTIMEOUT= 5\nCAMINHO_LOG=" + logs.str() +
           "\nCAMINHO_LOG=/no/such/dir\ndebug=sim\n");
  Comunica com;
  EXPECT_EQ(com.LerArquivoConfiguracao(), 1);
  EXPECT_EQ(com.TimeOut(), 0);
  EXPECT_STREQ(com.CaminhoLog(), logs.str().c_str());
  EXPECT_FALSE(com.ModoDebugAtivo());
}

// When CAMINHO_LOG comes before the DEBUG line, only the command log path changes and the
// transport keeps the working directory. When a DEBUG line comes first, the directory reaches the
// transport too.
TEST_F(FrameTest, LogDirectoryReachesTheTransportOnlyWhenDebugCameFirst) {
  TempDir logs;
  const std::string cwd = dir_.str();
  {
    Settings("CAMINHO_LOG=" + logs.str() + "\nDEBUG=SIM\n");
    Comunica com;
    com.LerArquivoConfiguracao();
    EXPECT_TRUE(com.ModoDebugAtivo());
    EXPECT_TRUE(com.Debug());
    EXPECT_STREQ(com.CaminhoLog(), logs.str().c_str());
    EXPECT_EQ(std::string(com.CaminhoLogs()), cwd);
  }
  {
    Settings("DEBUG=SIMPLES\nCAMINHO_LOG=" + logs.str() + "\n");
    Comunica com;
    com.LerArquivoConfiguracao();
    EXPECT_STREQ(com.CaminhoLog(), logs.str().c_str());
    EXPECT_STREQ(com.CaminhoLogs(), logs.str().c_str());
  }
}

TEST_F(FrameTest, CommandLogGoesToTheConfiguredDirectory) {
  TempDir logs;
  Settings("CAMINHO_LOG=" + logs.str() + "\n");
  Comunica com;
  // A failed argument check still writes the command log, and it goes to the configured directory.
  // Its name is LogComunica_ followed by eight date digits and .log.
  EXPECT_EQ(com.ProcessarComando(13, 3, "300.1.1.1", "0", "0"), kResultadoArgumento);
  auto files = logs.Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("LogComunica_", 0), 0u);
  EXPECT_EQ(files[0].size(), std::string("LogComunica_ddmmYYYY.log").size());
}

TEST_F(FrameTest, SilentClockGivesNoSessionAndNoLineOfItsOwn) {
  // A bound socket that never answers stands for a clock that is switched off.
  SocketLibrary sockets;
  ASSERT_TRUE(sockets.VersionOk());
  UdpSocket silent;
  ASSERT_TRUE(silent.Open(0));
  ASSERT_TRUE(silent.Bind(Ipv4Endpoint{0x0100007F, 0}));  // 127.0.0.1 in network order
  const auto port = silent.LocalEndpoint().port;
  Settings("TIMEOUT=1\n");
  // The bound port is byte-swapped before being passed as Comunica's default port, matching the
  // network-order address bound above. The "0" port argument then selects that default.
  Comunica com(static_cast<std::uint16_t>((port >> 8) | (port << 8)));
  std::strcpy(com.TextoResultado(), "FALHA");
  const auto start = std::chrono::steady_clock::now();
  // With no reply, the command gives kResultadoSemSessao, clears the text and writes no command
  // log at all.
  EXPECT_EQ(com.ProcessarComando(13, 3, "127.0.0.1", "0", "0"), kResultadoSemSessao);
  // TIMEOUT=1 took the place of the 10 s default.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_STREQ(com.TextoResultado(), "");
  EXPECT_EQ(CommandLog(), "");
  // The silent socket holds a readable datagram. This proves the connect request went out and only
  // the reply was missing.
  EXPECT_EQ(silent.WaitReadable(0), UdpSocket::Wait::kReadable);  // the connect did go out
}

}  // namespace
}  // namespace vexor
