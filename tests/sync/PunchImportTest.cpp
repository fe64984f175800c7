// The punch collection end to end: a SQLite database, the VX7100 simulator
// through the device library, iDClass simulators over HTTPS in both AFD
// forms, and the stand-in SDK of the VX7100-IN clocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "IdClassSimulator.h"
#include "Simulator.h"
#include "SyncRig.h"

namespace pontalis::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::uint32_t Packed(int year, int month, int day, int hour, int minute) {
  return vxsim::EncodeTime(vxsim::CivilTime{year, month, day, hour, minute, 0});
}

std::string Nsr(std::uint64_t nsr) {
  std::string text = std::to_string(nsr);
  return std::string(9 - text.size(), '0') + text;
}

// The simulators report serial numbers whose digits are those of the rows
// below: "VX-71000000000001", "ID-1510", "ID-0671".
idsim::IdClassSimulator::Options IdClass(const std::string& serial, bool afd671 = false) {
  idsim::IdClassSimulator::Options options;
  options.afd671 = afd671;
  options.serial = serial;
  return options;
}

vxsim::Config VxSerial(const std::string& serial) {
  vxsim::Config config;
  config.serial_number = serial;
  return config;
}

class PunchImport : public testing::Test {
 protected:
  void SetUp() override {
    AddModels(rig);
    rig.sdk->serial_number = "IN-0001";
  }

  void AddAllFamilies() {
    AddClock(rig, 1, "VX-71000000000001", "127.0.0.1", std::to_string(vx.Start()));
    AddClock(rig, 3, "ID-1510", id1510.Address(), "443");
    AddClock(rig, 4, "ID-0671", id671.Address(), "443");
    AddClock(rig, 2, "IN-0001", "10.0.0.7", "4370");
  }

  SyncRig rig;
  vxsim::Simulator vx{VxSerial("00071000000000001")};
  idsim::IdClassSimulator id1510{IdClass("00000000000001510")};
  idsim::IdClassSimulator id671{IdClass("00000000000000671", true)};
};

TEST_F(PunchImport, EveryFamilyIsImportedOnceAndNewPunchesNextCycle) {
  AddAllFamilies();
  vx.AddPunch("12034567899", Packed(2024, 6, 20, 8, 5));
  vx.AddPunch("13045678903", Packed(2024, 6, 20, 12, 0));
  const auto nsr1510 = id1510.AddPunch(idsim::DateTime{2024, 6, 20, 7, 58}, 12034567899);
  const auto nsr671 = id671.AddPunch(idsim::DateTime{2024, 6, 21, 17, 30}, 0, 12345678909);
  rig.sdk->punches = {
      {"7", "012034567899", 2024, 5, 22, 9, 15, 30},
      {"8", "012034567899", 2024, 1, 31, 9, 16, 0},  // 31 February: not a date
      {"9", "012034567899", 2024, 5, 22, 24, 0, 0},  // 24:00
      {"10", "013045678903", 2024, 11, 31, 23, 59, 0},
  };

  rig.dm.SincronizarRegistroPto();

  const std::vector<std::string> first = rig.Punches();
  EXPECT_THAT(
      first,
      ElementsAre(
          Nsr(nsr671) + "|2024-06-21|1899-12-30 17:30:00|12345678909|ID-0671|4|21/06/2024",
          Nsr(nsr1510) + "|2024-06-20|1899-12-30 07:58:00|12034567899|ID-1510|3|20/06/2024",
          "000000007|2024-06-22|1899-12-30 09:15:00|12034567899|IN-0001|2|22/06/2024",
          "000000010|2024-12-31|1899-12-30 23:59:00|13045678903|IN-0001|2|31/12/2024",
          "000000001|2024-06-20|1899-12-30 08:05:00|12034567899|VX-71000000000001|1|20/06/2024",
          "000000002|2024-06-20|1899-12-30 12:00:00|13045678903|VX-71000000000001|1|20/06/2024"));
  for (const char* serie : {"VX-71000000000001", "ID-1510", "ID-0671", "IN-0001"}) {
    EXPECT_TRUE(rig.Logged("Info", std::string("Inicio da geração do movimento, série:  ") + serie))
        << serie;
  }
  EXPECT_TRUE(rig.Logged("Info", "2 registros importados, série VX-71000000000001"));
  EXPECT_TRUE(rig.Logged("Info", "2 registros importados, série IN-0001"));
  // Every line the driver wrote is meant as a punch: the two it could not
  // store are named, the others are stored.
  const auto refused = rig.LinesStartingWith("Marcação recusada: ");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_NE(refused[0].find("NSR 000000008, série IN-0001"), std::string::npos) << refused[0];
  EXPECT_NE(refused[1].find("NSR 000000009, série IN-0001"), std::string::npos) << refused[1];
  EXPECT_THAT(rig.LinesStartingWith("Verifique"), IsEmpty());
  // Each clock keeps its own directory, emptied after its import.
  std::vector<std::string> directories;
  for (const auto& entry : std::filesystem::directory_iterator(rig.dm.DiretorioArquivoPonto)) {
    directories.push_back(entry.path().filename().string());
    EXPECT_TRUE(entry.is_directory() && std::filesystem::is_empty(entry.path())) << entry.path();
  }
  std::sort(directories.begin(), directories.end());
  EXPECT_THAT(directories, ElementsAre("ID-0671", "ID-1510", "IN-0001", "VX-71000000000001"));

  // A clock is asked from its highest stored NSR on; what comes back again
  // is not stored twice.
  rig.dm.SincronizarRegistroPto();
  EXPECT_EQ(rig.Punches(), first);
  const auto afd_requests = id1510.RequestsTo("get_afd.fcgi");
  ASSERT_EQ(afd_requests.size(), 2u);
  EXPECT_EQ(afd_requests[0].body, R"({"initial_nsr":0})");
  EXPECT_EQ(afd_requests[1].body, "{\"initial_nsr\":" + std::to_string(nsr1510) + "}");

  vx.AddPunch("14056789017", Packed(2024, 6, 23, 6, 0));
  const auto later = id1510.AddPunch(idsim::DateTime{2024, 6, 23, 6, 1}, 14056789017);
  rig.dm.SincronizarRegistroPto();
  const std::vector<std::string> third = rig.Punches();
  EXPECT_EQ(third.size(), first.size() + 2);
  EXPECT_EQ(third[2],
            Nsr(later) + "|2024-06-23|1899-12-30 06:01:00|14056789017|ID-1510|3|23/06/2024");
  EXPECT_EQ(third.back(),
            "000000003|2024-06-23|1899-12-30 06:00:00|14056789017|VX-71000000000001|1|23/06/2024");
}

TEST_F(PunchImport, UnreachableClockIsLoggedAndTheOthersGoOn) {
  const std::string down = "127.0.0.1:" + std::to_string(ClosedPort());
  AddClock(rig, 3, "ID-DOWN", down, "443");
  AddClock(rig, 5, "MIXED-CASE", "127.0.0.1", "1");  // "IdClass": no driver
  AddClock(rig, 1, "VX-71000000000001", "127.0.0.1", std::to_string(vx.Start()));
  vx.AddPunch("12034567899", Packed(2024, 6, 20, 8, 5));

  rig.dm.SincronizarRegistroPto();

  EXPECT_TRUE(rig.Logged("Info", "IP:" + down +
                                     " Número de Série: ID-DOWN Verifique equipamento e suas "
                                     "conexões (Rede/Energia)"));
  EXPECT_TRUE(rig.Logged("Info",
                         "IP:127.0.0.1 Número de Série: MIXED-CASE Verifique equipamento e suas "
                         "conexões (Rede/Energia)"));
  EXPECT_THAT(
      rig.Punches(),
      ElementsAre(
          "000000001|2024-06-20|1899-12-30 08:05:00|12034567899|VX-71000000000001|1|20/06/2024"));
}

constexpr const char* kPermissoes =
    "Erro|Verifique se o usuário logado possui permissões de leitura e escrita no diretório do "
    "aplicativo";

TEST_F(PunchImport, ErrorFromOneClocksDriverDoesNotStopTheNextClock) {
  AddClock(rig, 2, "IN-0001", "10.0.0.7", "4370");
  AddClock(rig, 1, "VX-71000000000001", "127.0.0.1", std::to_string(vx.Start()));
  rig.sdk->punches = {{"1", "012034567899", 2024, 6, 20, 7, 0, 0}};
  rig.sdk->com_failure = "Disconnect";  // thrown after the export has written its file
  vx.AddPunch("12034567899", Packed(2024, 6, 20, 8, 5));

  rig.dm.SincronizarRegistroPto();

  const std::vector<std::string> lines = rig.LogLines();
  const auto error = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind(kPermissoes, 0) == 0 && line.find("Disconnect") != std::string::npos;
  });
  const auto next = std::find(lines.begin(), lines.end(),
                              "Info|Inicio da geração do movimento, série:  VX-71000000000001");
  ASSERT_NE(error, lines.end());
  ASSERT_NE(next, lines.end());
  ASSERT_LT(error, next) << "the failing clock must be handled first for this test";
  EXPECT_THAT(
      rig.Punches(),
      ElementsAre(
          "000000001|2024-06-20|1899-12-30 08:05:00|12034567899|VX-71000000000001|1|20/06/2024"));
}

TEST_F(PunchImport, QueryFailureIsLoggedOnceAndStopsTheStep) {
  rig.dm.Conexao.SetConnectionString("Provider=SQLite;Data Source=" +
                                     rig.dir.File("missing/none.db"));
  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();
  // The line about the folder's rights stays; the next one names the real
  // cause, with the driver's message.
  ASSERT_EQ(rig.log.lines.size(), 2u);
  EXPECT_EQ(rig.LogLines()[0].rfind(kPermissoes, 0), 0u);
  EXPECT_GT(rig.LogLines()[0].size(), std::string(kPermissoes).size()) << "the reason follows";
  EXPECT_EQ(rig.log.lines[1].tipo, "Erro");
  EXPECT_EQ(rig.log.lines[1].msg, "banco de dados indisponível: " +
                                      rig.LogLines()[0].substr(std::string(kPermissoes).size()));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error.rfind("banco de dados indisponível: ", 0), 0u);
}

// The iDClass clock's own AFD, as a Portaria 1510 clock writes it.
std::string Afd1510(const std::string& serial = "00000000000001510") {
  const std::string blanks(150, ' ');
  return "0000000001111222333000181            " + blanks + serial +
         "010620243006202430062024"
         "1200\r\n"
         "000000001220062024080011122233300018100000000000" +
         blanks +
         "MATRIZ\r\n"
         "0000000023200620240801012034567899\r\n"
         "0000000033310220240802012034567899\r\n"  // 31 February
         "0000000043200620242400012034567899\r\n"  // 24:00
         "0000000054200620240900200620240905\r\n"
         "0000000065200620240910I013045678903BRUNO LIMA\r\n"
         "0000000073200620241000013045678903\r\n"
         "9999999990000000010000000040000000010000000019\r\n";
}

TEST_F(PunchImport, IdClassAnswerKeepsOnlyItsPunchesAndPassesOverBrokenOnes) {
  AddClock(rig, 3, "ID-1510", id1510.Address(), "443");
  id1510.Script("get_afd.fcgi", idsim::Reply{200, "text/plain", Afd1510()});

  rig.dm.SincronizarRegistroPto();

  EXPECT_THAT(
      rig.Punches(),
      ElementsAre("000000002|2024-06-20|1899-12-30 08:01:00|12034567899|ID-1510|3|20/06/2024",
                  "000000007|2024-06-20|1899-12-30 10:00:00|13045678903|ID-1510|3|20/06/2024"));
  const auto errors = rig.LinesStartingWith("Marcação recusada: ");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("31/02/2024"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("24:00"), std::string::npos) << errors[1];
}

// An answer that breaks off inside the PIS of its last record: that record
// is not stored with part of a PIS (nor does it move the watermark past
// itself), so the next cycle stores it whole.
// Cut right after the time (22 characters), the record holds no PIS at all.
TEST_F(PunchImport, IdClassRecordCutInsideItsPisIsStoredWholeNextCycle) {
  const std::string whole =
      "0000000013200620240800012034567899\r\n"
      "0000000023200620240801013045678903\r\n";
  const std::string serie = "ID-1510";
  AddClock(rig, 3, serie, id1510.Address(), "443");
  for (const std::size_t second_line_length : {28, 22, 23, 33}) {
    SCOPED_TRACE(second_line_length);
    rig.Sql("DELETE FROM REP_MOVIMENTACAO");
    id1510.Script("get_afd.fcgi",
                  idsim::Reply{200, "text/plain", whole.substr(0, 36 + second_line_length)});
    rig.log.lines.clear();

    const CollectionOutcome cut = rig.dm.SincronizarRegistroPto();
    EXPECT_THAT(rig.NsrsOf(serie), ElementsAre("000000001"));
    ASSERT_EQ(cut.clocks.size(), 1u);
    EXPECT_EQ(cut.clocks[0].max_nsr, 1);
    EXPECT_EQ(rig.LinesStartingWith("Marcação recusada: registro interrompido").size(), 1u);

    id1510.Script("get_afd.fcgi", idsim::Reply{200, "text/plain", whole});
    rig.dm.SincronizarRegistroPto();
    EXPECT_THAT(rig.Sql("SELECT NSR, PIS FROM REP_MOVIMENTACAO WHERE NUMERO_SERIE = '" + serie +
                        "' ORDER BY NSR")
                    .rows.size(),
                2u);
    EXPECT_EQ(rig.Sql("SELECT PIS FROM REP_MOVIMENTACAO WHERE NUMERO_SERIE = '" + serie +
                      "' AND NSR = '000000002'")
                  .rows.at(0)
                  .at(0)
                  .AsString(),
              "13045678903");
  }
}

// Punches dated before 2000 or more than a day ahead are stored, and the
// clock's outcome counts them as "data suspeita".
TEST_F(PunchImport, SuspectDatesAreStoredAndCounted) {
  AddClock(rig, 3, "ID-1510", id1510.Address(), "443");
  id1510.Script("get_afd.fcgi", idsim::Reply{200, "text/plain",
                                             "0000000013010119990800012034567899\r\n"
                                             "0000000023200620240801012034567899\r\n"
                                             "0000000033311220990802012034567899\r\n"});
  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();
  EXPECT_THAT(rig.NsrsOf("ID-1510"), ElementsAre("000000001", "000000002", "000000003"));
  ASSERT_EQ(outcome.clocks.size(), 1u);
  EXPECT_TRUE(outcome.clocks[0].collected);
  EXPECT_EQ(outcome.clocks[0].suspect_dates, 2);
  EXPECT_EQ(outcome.clocks[0].last_suspect_date, "31/12/2099 08:02");
  EXPECT_THAT(rig.LinesStartingWith("Marcação recusada"), IsEmpty());
}

// A jump beyond NSR_MAX_JUMP holds the clock: it says so, with the NSRs,
// rather than looking collected.
TEST_F(PunchImport, NsrJumpBlocksTheClockAndSaysWhere) {
  rig.dm.Configuracao.nsr_max_jump = 1000;
  AddClock(rig, 3, "ID-1510", id1510.Address(), "443");
  id1510.Script("get_afd.fcgi",
                idsim::Reply{200, "text/plain", "0000000073200620240800012034567899\r\n"});
  const CollectionOutcome first = rig.dm.SincronizarRegistroPto();
  ASSERT_EQ(first.clocks.size(), 1u);
  EXPECT_TRUE(first.clocks[0].collected) << "nothing stored: the first punch sets the bound";
  id1510.Script("get_afd.fcgi",
                idsim::Reply{200, "text/plain", "0000090003200620240801012034567899\r\n"});
  const CollectionOutcome blocked = rig.dm.SincronizarRegistroPto();
  ASSERT_EQ(blocked.clocks.size(), 1u);
  EXPECT_FALSE(blocked.clocks[0].collected);
  EXPECT_EQ(blocked.clocks[0].failure, ClockFailure::kNsrJump);
  EXPECT_EQ(blocked.clocks[0].error, "bloqueado: salto de NSR de 7 para 9000");
  EXPECT_THAT(rig.NsrsOf("ID-1510"), ElementsAre("000000007"));
}

// A clock that took the login and answered the download with nothing after
// the NSR asked has no new punch: it was collected, with 0 of them.
TEST_F(PunchImport, IdClassWithNoNewPunchIsCollectedWithNone) {
  AddClock(rig, 3, "ID-1510", id1510.Address(), "443");
  AddClock(rig, 4, "ID-0671", id671.Address(), "443");
  id1510.Script("get_afd.fcgi", idsim::Reply{200, "text/plain", ""});
  id671.Script("get_afd.fcgi", idsim::Reply{200, "text/plain", ""});
  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();
  ASSERT_EQ(outcome.clocks.size(), 2u);
  for (const ClockOutcome& clock : outcome.clocks) {
    EXPECT_TRUE(clock.collected) << clock.numero_serie;
    EXPECT_EQ(clock.failure, ClockFailure::kNone) << clock.numero_serie;
    EXPECT_EQ(clock.imported, 0) << clock.numero_serie;
  }
  EXPECT_EQ(outcome.FailedClocks(), 0);
  // An error status is still a failed clock.
  id1510.Script("get_afd.fcgi", idsim::Reply{500, "text/plain", ""});
  const CollectionOutcome failed = rig.dm.SincronizarRegistroPto();
  EXPECT_FALSE(failed.clocks.at(0).collected);
  EXPECT_EQ(failed.clocks.at(0).failure, ClockFailure::kNoAnswer);
}

// A download answered through a redirect is another page's answer, not the
// clock's AFD, even when that page answers 2xx.
TEST_F(PunchImport, RedirectedAfdDownloadIsNoCollection) {
  AddClock(rig, 3, "ID-1510", id1510.Address(), "443");
  id1510.AddPunch(idsim::DateTime{2024, 6, 20, 8, 0}, 12034567899);
  for (const int status : {302, 307}) {
    for (const char* page : {"<html><body>Entrar</body></html>", ""}) {
      idsim::Reply redirect{status, "text/plain", ""};
      redirect.headers = {{"Location", "/pagina.html"}};
      id1510.Script("get_afd.fcgi", redirect);
      id1510.Script("pagina.html", idsim::Reply{200, "text/html", page});
      const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();
      ASSERT_EQ(outcome.clocks.size(), 1u);
      EXPECT_FALSE(outcome.clocks[0].collected) << status << " " << page;
      EXPECT_EQ(outcome.clocks[0].failure, ClockFailure::kNoAnswer) << status << " " << page;
      EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0) << status;
    }
  }
}

// An export that fails after writing its file leaves it behind; the next
// clock's import must not take those punches for its own.
TEST_F(PunchImport, FileOfAFailedExportIsNotImportedForTheNextClock) {
  idsim::IdClassSimulator second{IdClass("00000000000000002")};
  AddClock(rig, 3, "ID-FAIL-1510", id1510.Address(), "443");
  AddClock(rig, 3, "ID-NEXT-0002", second.Address(), "443");
  // NSRs the next clock does not have, so the existence check cannot hide them.
  for (int minute : {50, 55, 58})
    id1510.AddPunch(idsim::DateTime{2024, 6, 20, 7, minute}, 12034567899);
  // The download succeeds, the logout answer cannot be read: the driver
  // reports failure with the clock's file written.
  id1510.Script("logout.fcgi", idsim::Reply{200, "application/json", "[1]"});
  const auto nsr = second.AddPunch(idsim::DateTime{2024, 6, 20, 8, 5}, 13045678903);

  rig.dm.SincronizarRegistroPto();

  const std::vector<std::string> lines = rig.LogLines();
  const auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Info|IP:" + std::string(), 0) == 0 &&
           line.find("ID-FAIL-1510") != std::string::npos;
  });
  const auto next = std::find(lines.begin(), lines.end(),
                              "Info|Inicio da geração do movimento, série:  ID-NEXT-0002");
  ASSERT_NE(failed, lines.end());
  ASSERT_NE(next, lines.end());
  ASSERT_LT(failed, next) << "the failing clock must be handled first for this test";
  EXPECT_THAT(rig.Punches(),
              ElementsAre(Nsr(nsr) +
                          "|2024-06-20|1899-12-30 08:05:00|13045678903|ID-NEXT-0002|3|20/06/2024"));
}

class ImportFile : public PunchImport {
 protected:
  void Write(const std::string& text) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/2024_06_20_14_07.txt", std::ios::binary) << text;
  }
  std::string dir = rig.dir.File("import");
};

TEST_F(ImportFile, ModelInMixedCaseCutsTheIdClassWayButChecksDateAndTime) {
  Write(
      "0000000013200620240801012034567899\n"
      "0000000023310220240802012034567899\n"  // no such date
      "0000000033200620241000013045678903");  // last line without line end
  rig.dm.GravaRepMovimento(dir, "MIXED", 5);
  EXPECT_EQ(rig.dm.ConfigCorte.Data_Pos_Inicial, 11);
  EXPECT_THAT(
      rig.Punches(),
      ElementsAre("000000001|2024-06-20|1899-12-30 08:01:00|12034567899|MIXED|5|20/06/2024",
                  "000000003|2024-06-20|1899-12-30 10:00:00|13045678903|MIXED|5|20/06/2024"));
  EXPECT_THAT(rig.LogLines(),
              ElementsAre("Erro|Marcação recusada: data inválida: '31/02/2024' não é uma data "
                          "do calendário (NSR 000000002, série MIXED)",
                          "Info|2 registros importados, série MIXED"));
}

TEST_F(ImportFile, EveryFileOfTheDirectoryIsRead) {
  Write("000000001|3|20062024|0805|12034567899 \n");
  std::ofstream(dir + "/second", std::ios::binary) << "000000002|3|20062024|0806|13045678903 \n";
  std::filesystem::create_directories(dir + "/sub.txt");  // a directory is no file to read
  std::ofstream(dir + "/sub.txt/x.txt", std::ios::binary)
      << "000000003|3|20062024|0807|13045678903 \n";
  rig.dm.GravaRepMovimento(dir, "VX", 1);
  EXPECT_THAT(rig.Punches(),
              ElementsAre("000000001|2024-06-20|1899-12-30 08:05:00|12034567899|VX|1|20/06/2024",
                          "000000002|2024-06-20|1899-12-30 08:06:00|13045678903|VX|1|20/06/2024"));
}

TEST_F(ImportFile, MissingDirectoryHoldsNothingToImport) {
  rig.dm.GravaRepMovimento(dir, "VX", 1);
  EXPECT_THAT(rig.LogLines(), ElementsAre("Info|0 registros importados, série VX"));
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);
}

TEST_F(ImportFile, WithoutModelStringAFreshLayoutImportsNothing) {
  Write("000000001|3|20062024|0805|12034567899 \n");
  rig.dm.GravaRepMovimento(dir, "NOMODEL", 99);
  EXPECT_THAT(rig.LogLines(),
              ElementsAre("Erro|Nenhum Modelo de Equipamento foi cadastrado. Atualize a versão do "
                          "Varzo.",
                          "Info|0 registros importados, série NOMODEL"));
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);
  // With a model the same file goes in; the layout then stays for a model
  // id without string.
  rig.dm.GravaRepMovimento(dir, "VX", 1);
  rig.dm.GravaRepMovimento(dir, "VX2", 99);
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 2);
}

TEST_F(ImportFile, FailedModelLookupCountsAsNoModel) {
  rig.dm.SetConfig(3);
  const TConfigCorte idclass = rig.dm.ConfigCorte;
  rig.dm.Conexao.SetConnectionString("Provider=SQLite;Data Source=" +
                                     rig.dir.File("missing/none.db"));
  rig.dm.SetConfig(1);
  EXPECT_THAT(rig.LogLines(),
              ElementsAre("Erro|Erro ao recuperar modelo do equipamento.",
                          "Erro|Nenhum Modelo de Equipamento foi cadastrado. Atualize a versão do "
                          "Varzo."));
  EXPECT_EQ(rig.dm.ConfigCorte, idclass) << "the last layout stays";
  EXPECT_EQ(idclass.Modelo, "IDCLASS");
}

// The import is one transaction: a failure leaves nothing of it behind, so
// the highest stored NSR has not moved and the next cycle asks again.
TEST_F(ImportFile, DatabaseFailureRollsBackTheWholeImport) {
  Write(
      "000000001|3|20062024|0805|12034567899 \n"
      "000000002|3|20062024|0806|12034567899 \n");
  rig.Sql(
      "CREATE TRIGGER refuse_second BEFORE INSERT ON REP_MOVIMENTACAO "
      "WHEN NEW.NSR = '000000002' BEGIN SELECT RAISE(ABORT, 'recusado'); END");
  EXPECT_FALSE(rig.dm.GravaRepMovimento(dir, "VX", 1));
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);
  ASSERT_EQ(rig.log.lines.size(), 1u);
  EXPECT_EQ(rig.log.lines[0].tipo, "Erro");
  EXPECT_EQ(rig.log.lines[0].msg.rfind("Erro ao gravar Movimentação  ", 0), 0u);
  EXPECT_NE(rig.log.lines[0].msg.find("recusado"), std::string::npos) << rig.log.lines[0].msg;
}

}  // namespace
}  // namespace pontalis::test
