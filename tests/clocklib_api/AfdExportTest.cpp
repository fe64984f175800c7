// AFD exports against the simulated clock: files, lines, batches and the
// ways a transfer can break off.
#include <regex>

#include "ApiFixture.h"

namespace vexor::api_test {
namespace {

// Packs a date and time as seconds from 2000-01-01, counting every month as 31 days.
// Packed(2021,3,3,8,5,30) = ((((21*12+2)*31+2)*24+8)*60+5)*60+30 = 680515530.
std::uint32_t Packed(int y, int mo, int d, int h, int mi, int s) {
  return static_cast<std::uint32_t>(((((y - 2000) * 12 + (mo - 1)) * 31 + (d - 1)) * 24 + h) * 60 +
                                    mi) *
             60 +
         static_cast<std::uint32_t>(s);
}

// The NSR is the first nine characters of an exported line.
std::string NsrOf(const std::string& line) { return line.substr(0, 9); }

// Pads to nine digits, so 42 becomes "000000042", matching NsrOf.
std::string Nsr9(unsigned n) {
  char text[16];
  std::snprintf(text, sizeof text, "%09u", n);
  return text;
}

// The NSR field of each batch request the clock received.
std::vector<std::uint32_t> RequestedNsrs(const std::vector<vxsim::TrafficEntry>& requests) {
  std::vector<std::uint32_t> nsrs;
  for (const auto& r : requests) {
    const auto p = r.Payload();
    // Only 15-byte payloads are counted. The NSR sits in bytes 11 to 14, low byte first.
    if (p.size() == 15)
      nsrs.push_back(p[11] | p[12] << 8 | p[13] << 16 | static_cast<std::uint32_t>(p[14]) << 24);
  }
  return nsrs;
}

class AfdExport : public ApiTest {};

TEST_F(AfdExport, PunchesFromNsrZeroGoIntoOneFileInOrder) {
  // The eleven generated punches carry NSRs 1 to 11, as the loop below checks. The extra punch
  // with NSR 42 must therefore come out last.
  sim_.GeneratePunches(11);
  sim_.AddPunchWithNsr(42, Packed(2021, 3, 3, 8, 5, 30), kPis1);
  ASSERT_EQ(VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, out_dir().c_str()), VX7100_OK);

  const auto files = FilesStartingWith("REG3_");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      files[0], std::regex("REG3_" + vxsim::Config{}.serial_number + R"(_\d{8}_\d{6}\.txt)")))
      << files[0];
  const auto lines = Lines(files[0]);
  ASSERT_EQ(lines.size(), 12u);
  for (std::size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(NsrOf(lines[i]), Nsr9(static_cast<unsigned>(i + 1)));
    // Each line holds NSR, type 3, date DDMMYYYY, time HHMM and the PIS. An 11-digit PIS is
    // followed by one blank.
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(\d{9}\|3\|\d{8}\|\d{4}\|\d{11,12} ?)")))
        << lines[i];
  }
  // The packed 2021-03-03 08:05:30 appears as date 03032021 and time 0805; the seconds are
  // dropped.
  EXPECT_EQ(lines[11], "000000042|3|03032021|0805|12345678900 ");
  EXPECT_NE(CommandLog().find("[INFO] - Obtenção de registros AFD tipo 3 bem-sucedido."),
            std::string::npos);
}

TEST_F(AfdExport, NothingAfterTheNsrLeavesAnEmptyFile) {
  sim_.GeneratePunches(3);
  // Starting past the last NSR still requests one batch from NSR 4 and still writes the file,
  // which is empty.
  EXPECT_EQ(VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 4, out_dir().c_str()), VX7100_OK);
  EXPECT_TRUE(OnlyFile("REG3_").empty());
  EXPECT_EQ(RequestedNsrs(Requests(vxsim::CMD_PREPARAR_LOTE)), std::vector<std::uint32_t>{4});
}

TEST_F(AfdExport, NegativeNsrIsRefusedNotWrappedAround) {
  sim_.GeneratePunches(3);
  // The negative NSR is refused before any batch is prepared.
  EXPECT_EQ(VX7100_ExportaAFDRegistro3(kIp, kKey, port(), -1, out_dir().c_str()),
            VX7100_ERRO_ARGUMENTO);
  EXPECT_TRUE(Requests(vxsim::CMD_PREPARAR_LOTE).empty());
}

TEST_F(AfdExport, TwelveThousandPunchesComeInThreeBatchesIntoOneFile) {
  sim_.GeneratePunches(12000);
  ASSERT_EQ(VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, out_dir().c_str()), VX7100_OK);
  const auto lines = OnlyFile("REG3_");
  ASSERT_EQ(lines.size(), 12000u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(NsrOf(lines[i]), Nsr9(static_cast<unsigned>(i + 1))) << i;
    // 38 characters per line: 9 + 1 + 1 + 1 + 8 + 1 + 4 + 1 + 12.
    ASSERT_EQ(lines[i].size(), 38u) << lines[i];
  }
  // Each batch starts after the last record of the one before, in a new session.
  EXPECT_EQ(RequestedNsrs(Requests(vxsim::CMD_PREPARAR_LOTE)),
            (std::vector<std::uint32_t>{0, 5001, 10001}));
  // Three batches, each opened with its own connect.
  EXPECT_EQ(Requests(vxsim::CMD_CONECTAR).size(), 3u);
}

TEST_F(AfdExport, EveryAfdTypeWritesItsOwnFile) {
  const std::uint32_t t = Packed(2011, 1, 2, 3, 4, 0);
  // Each record lands in a file of its own type: the employee change in REG5_, the clock change in
  // REG4_ and the employer change in REG2_, as the checks below show.
  ASSERT_TRUE(sim_.AddAfdRecord(32, [&] {
    auto r = vxsim::MakeEmployeeChange(1, t, 'I', kPis2, "ANA");
    return std::vector<std::uint8_t>(r.begin(), r.end());
  }()));
  ASSERT_TRUE(sim_.AddAfdRecord(35, [&] {
    auto r = vxsim::MakeClockChange(2, t, Packed(2011, 1, 2, 4, 0, 0));
    return std::vector<std::uint8_t>(r.begin(), r.end());
  }()));
  ASSERT_TRUE(sim_.AddAfdRecord(34, [&] {
    auto r = vxsim::MakeEmployerChange(
        3, t, vxsim::MakeEmployerRecord("EMPRESA", false, "11222333000181", "", "RUA A"));
    return std::vector<std::uint8_t>(r.begin(), r.end());
  }()));
  const std::string dir = out_dir();
  EXPECT_EQ(VX7100_ExportaAFDRegistro5(kIp, kKey, port(), 0, dir.c_str()), VX7100_OK);
  EXPECT_EQ(VX7100_ExportaAFDRegistro4(kIp, kKey, port(), 0, dir.c_str()), VX7100_OK);
  EXPECT_EQ(VX7100_ExportaAFDRegistro2(kIp, kKey, port(), 0, dir.c_str()), VX7100_OK);
  EXPECT_EQ(OnlyFile("REG5_"),
            std::vector<std::string>{"000000001|5|02012011|0304|I|" + std::string(kPis2) + " |ANA" +
                                     std::string(49, ' ')});
  EXPECT_EQ(OnlyFile("REG4_"), std::vector<std::string>{"000000002|4|02012011|0304|02012011|0400"});
  const auto employer = OnlyFile("REG2_");
  ASSERT_EQ(employer.size(), 1u);
  // The first 43 characters cover NSR, type, date, time, a field holding 1 and the 14-digit
  // number, each followed by '|'.
  EXPECT_EQ(employer[0].substr(0, 43), "000000003|2|02012011|0304|1|11222333000181|");
}

TEST_F(AfdExport, SilenceInTheFirstBatchFailsAndLeavesNoFile) {
  sim_.GeneratePunches(200);
  // The clock stops answering partway through the first batch read. The fixture's TIMEOUT=1 ends
  // the wait after one second.
  sim_.AddFault({vxsim::FaultAction::kSilentMidBatch, vxsim::CMD_LER_LOTE, 0, 7, 1});
  EXPECT_EQ(VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, out_dir().c_str()),
            VX7100_ERRO_OPERACAO);
  // The first data buffer's 48 punches arrived, but a partial export is never presented.
  EXPECT_TRUE(FilesStartingWith("REG3_").empty());
  EXPECT_NE(CommandLog().find("[ERRO] - Falha ao obter registros AFD tipo 3."), std::string::npos);
}

TEST_F(AfdExport, SilenceInALaterBatchIsAFailureToo) {
  sim_.GeneratePunches(6000);
  // 6000 punches take two batches, so the fault can strike in the second one.
  sim_.AddFault({vxsim::FaultAction::kSilentMidBatch, vxsim::CMD_LER_LOTE, 2, 7, 2});
  EXPECT_EQ(VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, out_dir().c_str()),
            VX7100_ERRO_OPERACAO);
  EXPECT_TRUE(FilesStartingWith("REG3_").empty());
}

TEST_F(AfdExport, BrokenReconnectBetweenBatchesFailsOnlyWhenDataIsMissing) {
  sim_.GeneratePunches(6000);
  const struct {
    const char* name;
    std::uint16_t request;
    std::uint32_t occurrence;
    int result;
    std::size_t lines;  // of the file under its name; 0 for none
  } cases[] = {
      // A close nobody answers between batches loses nothing: the next batch still comes.
      {"close after the first batch", vxsim::CMD_DESCONECTAR, 1, VX7100_OK, 6000},
      {"connect of the second batch", vxsim::CMD_CONECTAR, 2, VX7100_ERRO_OPERACAO, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.ClearFaults();
    // Faults from the previous case are cleared first, and each case gets a fresh directory. This
    // keeps one case's file from being counted in the next.
    sim_.AddFault({vxsim::FaultAction::kShortReply, c.request, c.occurrence});
    const test::TempDir target;
    EXPECT_EQ(VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, target.str().c_str()), c.result);
    const auto files = target.Files();
    if (c.lines == 0) {
      EXPECT_TRUE(files.empty());
      continue;
    }
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(target.path() / files[0]);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(AfdExport, StreamEndingInsideARecordIsNotASuccess) {
  std::vector<std::uint8_t> stream = {2, 0, 0, 0};
  for (std::uint32_t nsr : {1u, 2u}) {
    const auto punch = vxsim::MakePunch(nsr, Packed(2020, 5, 6, 7, 8, 9), kPis1);
    stream.insert(stream.end(), punch.begin(), punch.end());
  }
  // Cutting the last five bytes ends the stream inside the second punch.
  stream.resize(stream.size() - 5);
  sim_.SetTableOverride(53, stream);
  EXPECT_EQ(VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, out_dir().c_str()),
            VX7100_ERRO_INESPERADO);
  EXPECT_TRUE(FilesStartingWith("REG3_").empty());
}

TEST_F(AfdExport, DirectoryThatIsAFileCannotHoldTheExport) {
  sim_.GeneratePunches(2);
  const std::string file = out_dir() + "/plain.txt";
  test::WriteFile(file, "x");
  // A path that names a plain file is refused with ERRO_ARQUIVO before any batch is prepared.
  EXPECT_EQ(VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, file.c_str()), VX7100_ERRO_ARQUIVO);
  EXPECT_TRUE(Requests(vxsim::CMD_PREPARAR_LOTE).empty());
}

TEST_F(AfdExport, SerialNumberCannotLeadTheFileOutOfItsDirectory) {
  sim_.GeneratePunches(1);
  // The serial goes into the file name. Each '.' and '/' of "../../x/y" becomes '_', giving
  // "REG3_" + "______x_y" + "_" and keeping the file inside the target directory.
  sim_.SetOption("~SerialNumber", "../../x/y");
  const test::TempDir target;
  ASSERT_EQ(VX7100_ExportaAFDRegistro3(kIp, kKey, port(), 0, target.str().c_str()), VX7100_OK);
  const auto files = target.Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("REG3_______x_y_", 0), 0u) << files[0];
}

}  // namespace
}  // namespace vexor::api_test
