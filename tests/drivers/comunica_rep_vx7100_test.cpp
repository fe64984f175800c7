// The "VX7100" branch of the dispatcher through the real device library,
// against the VX7100 clock simulator on loopback UDP.
#include <gtest/gtest.h>

#include "Simulator.h"
#include "TestSupport.h"
#include "drivers/ComunicaRep.h"

namespace pontalis {
namespace {

using testing::FilesIn;
using testing::ReadFile;
using testing::RecordingLog;
using testing::TempDir;

class ComunicaRepVx7100Test : public ::testing::Test {
 protected:
  ComunicaRepVx7100Test() : port(std::to_string(sim.Start())) {}

  TComunicaRep Dispatcher() {
    ComunicaRepSettings settings;
    settings.vexor7100 = LinkedVexor7100();
    return TComunicaRep(log, rest, settings);
  }

  std::vector<std::string> StoredPis() {
    std::vector<std::string> out;
    sim.Inspect([&](const vxsim::ClockState& state) {
      for (const auto& [number, user] : state.Users())
        if (user.has_extension) out.push_back(vxsim::GetText(&user.extension[vxsim::kExtPis], 13));
    });
    return out;
  }

  vxsim::Simulator sim;
  std::string port;
  RecordingLog log;
  TRestPadrao rest;
};

TEST_F(ComunicaRepVx7100Test, IncludesExcludesAndExportsThroughTheLibrary) {
  // The employee push hands over the PIS padded to 12 digits.
  EXPECT_EQ(
      Dispatcher().IncluirEmpregado("VX7100", "127.0.0.1", "0", port, "Ana Souza", "123456",
                                    "123456", "012011311340", "52998224725", "0", "42", "1", ""),
      1);
  EXPECT_EQ(StoredPis(), std::vector<std::string>{"12011311340"});

  sim.AddPunch("12011311340");
  TempDir dir;
  EXPECT_EQ(Dispatcher().ExportaAFDRegistro3("127.0.0.1", "0", port, 0, dir.str(), "VX7100", 1), 1);
  auto files = FilesIn(dir.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with("REG3_"));
  EXPECT_NE(ReadFile(files[0]).find("|3|"), std::string::npos);
  EXPECT_NE(ReadFile(files[0]).find("12011311340"), std::string::npos);

  EXPECT_EQ(Dispatcher().ExcluirEmpregado("VX7100", "127.0.0.1", "0", port, "012011311340", "42", 1,
                                          "52998224725"),
            1);
  EXPECT_TRUE(StoredPis().empty());
  EXPECT_TRUE(log.lines.empty());  // the dispatcher writes nothing itself
}

TEST_F(ComunicaRepVx7100Test, LibraryRejectionsMapOrPassThrough) {
  // A PIS whose check digit is wrong: the library answers -5.
  EXPECT_EQ(Dispatcher().IncluirEmpregado("VX7100", "127.0.0.1", "0", port, "Ana", "1", "1",
                                          "012011311341", "", "0", "42", "1", ""),
            -2);
  EXPECT_EQ(
      Dispatcher().ExcluirEmpregado("VX7100", "127.0.0.1", "0", port, "012011311341", "42", 1, ""),
      -5);
  EXPECT_EQ(
      Dispatcher().ExportaAFDRegistro3("127.0.0.1", "0", port, 0, "/no/such/dir", "VX7100", 1), -2);
}

// An employee without a PIS reaches the dispatcher as twelve zeros. The
// library knows employees by PIS alone and takes all zeros as a valid PIS,
// so every such employee would share one PIS on the clock, and removing one
// of them would remove whichever the clock finds first. The dispatcher
// sends no such request.
TEST_F(ComunicaRepVx7100Test, EmployeeWithoutPisIsNeverSentByPis) {
  // Someone else already stored under the all-zero PIS.
  ASSERT_EQ(LinkedVexor7100().CadastrarEmpregado("127.0.0.1", "0", port.c_str(), "Bia", "1", "1",
                                                 "00000000000", "11144477735", "0"),
            1);
  ASSERT_EQ(StoredPis(), std::vector<std::string>{"00000000000"});
  for (const char* pis : {"000000000000", "00000000000", "0000000000000"}) {
    EXPECT_EQ(Dispatcher().IncluirEmpregado("VX7100", "127.0.0.1", "0", port, "Caio", "529982",
                                            "529982", pis, "52998224725", "0", "42", "1", ""),
              -2)
        << pis;
    EXPECT_EQ(Dispatcher().ExcluirEmpregado("VX7100", "127.0.0.1", "0", port, pis, "42", 1,
                                            "52998224725"),
              -5)
        << pis;
    EXPECT_EQ(StoredPis(), std::vector<std::string>{"00000000000"}) << pis;
  }
}

}  // namespace
}  // namespace pontalis
