#include "drivers/Vx7100In.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "TestSupport.h"
#include "drivers/Vx7100InStandIn.h"

namespace pontalis {
namespace {

using testing::FilesIn;
using testing::ReadFile;
using testing::RecordingLog;
using testing::TempDir;
using Calls = std::vector<std::string>;

constexpr const char* kLinkKey = "SetAesPassword($tRoqZeL#58216?^)";

// Settings for drivers built outside the fixture. The zero pause stops the tests from sleeping
// between SDK steps.
Vx7100InSettings NoPause() {
  Vx7100InSettings settings;
  settings.pausa_ms = 0;
  return settings;
}

class Vx7100InTest : public ::testing::Test {
 protected:
  // Each call returns a fresh driver that shares log and sdk, so records build up across drivers
  // within one test. tm_year counts from 1900 and tm_mon from 0.
  TVx7100in Driver() {
    Vx7100InSettings settings;
    settings.cpf_operador = "11144477735";
    settings.pausa_ms = 0;
    settings.now = [] {
      std::tm t{};
      t.tm_year = 124;
      t.tm_mon = 5;
      t.tm_mday = 20;
      t.tm_hour = 14;
      t.tm_min = 59;
      t.tm_sec = 7;
      return t;
    };
    return TVx7100in(log, Vx7100InStandIn::Factory(sdk), settings);
  }

  // The name and password carry padding, and the PIS and CPF carry punctuation. The expected SDK
  // line in the registration test shows them trimmed and reduced to digits.
  int Cadastrar(const std::string& porta = "4370") {
    return Driver().VX7100IN_CadastrarEmpregado(3, "10.0.0.7", "0", porta, "0", "42", " Ana Souza ",
                                                " 123456 ", "123456", "012.345.678-90",
                                                "529.982.247-25", 0);
  }

  std::shared_ptr<Vx7100InStandInState> sdk = std::make_shared<Vx7100InStandInState>();
  RecordingLog log;
};

// Each kept punch becomes one line: a 9-digit zero-padded NSR, the date as DDMMYYYY from a
// zero-based month (11 becomes 12), HHMM with the seconds dropped, and the 12-character PIS. " 7 "
// is trimmed to 000000007. The punch whose PIS is "." yields no line, so five punches give four
// lines.
TEST_F(Vx7100InTest, WritesOne37CharacterLinePerPunch) {
  sdk->punches = {
      {"45", "012345678901", 2024, 11, 5, 8, 3, 59},
      {"9", ".", 2024, 0, 1, 0, 0, 0},
      {" 7 ", "112345678901", 2025, 0, 31, 23, 59, 1},
      {"123456789", "098765432109", 2024, 5, 20, 14, 7, 0},
      {"1234567890", "012345678901", 2024, 5, 20, 14, 8, 0},
  };
  TempDir dir;
  EXPECT_EQ(Driver().VX7100IN_ExportaAFDRegistro3(3, "10.0.0.7", "0", "4370", 0, "0", dir.str()),
            1);
  // The name comes from the driver's fixed clock, and it is the only file written.
  const auto file = dir.path() / "2024_06_20_14_07.txt";
  ASSERT_EQ(FilesIn(dir.path()), std::vector{file});
  const std::string content = ReadFile(file);
  EXPECT_TRUE(content.starts_with("0000000450000512202400803012345678901\r\n")) << content;

  // Where the punch import cuts: NSR 1-9, date 13-20, time 22-25, PIS 27-37.
  struct Cut {
    std::string nsr, date, time, pis;
    size_t length;
  };
  const std::vector<Cut> expected = {
      {"000000045", "05122024", "0803", "12345678901", 37},
      {"000000007", "31012025", "2359", "12345678901", 37},
      {"123456789", "20062024", "1407", "98765432109", 37},
      {"123456789", "02006202", "0140", "01234567890", 38},  // a 10-digit NSR shifts the line
  };
  std::vector<std::string> lines;
  // Splits on CR LF and requires every line, the last included, to end with one.
  for (size_t pos = 0; pos < content.size();) {
    size_t end = content.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(content.substr(pos, end - pos));
    pos = end + 2;
  }
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_EQ(line.size(), expected[i].length) << line;
    EXPECT_EQ(line.substr(0, 9), expected[i].nsr) << line;
    EXPECT_EQ(line.substr(12, 8), expected[i].date) << line;
    EXPECT_EQ(line.substr(21, 4), expected[i].time) << line;
    EXPECT_EQ(line.substr(26, 11), expected[i].pis) << line;
  }
  // Only the info line is logged, and the session ends with Disconnect.
  EXPECT_EQ(
      log.lines,
      (std::vector<std::pair<std::string, std::string>>{{"Info:", "Buscando o registro AFD3."}}));
  EXPECT_EQ(sdk->calls.back(), "Disconnect()");
}

TEST_F(Vx7100InTest, ExportAsksFromTheNsrAndWritesAnEmptyFileWhenNothingIsNew) {
  sdk->punches = {{"5", "012345678901"}, {"6", "012345678901"}};
  TempDir dir;
  EXPECT_EQ(Driver().VX7100IN_ExportaAFDRegistro3(3, "10.0.0.7", "0", "4370", 7, "0", dir.str()),
            1);
  EXPECT_EQ(ReadFile(dir.path() / "2024_06_20_14_07.txt"), "");
  EXPECT_EQ(sdk->calls, (Calls{"SetCommPassword(0)", kLinkKey, "Connect_Net(10.0.0.7,4370)",
                               "RegEvent(3,65535)", "SetOprateCPF(3,11144477735)",
                               "SetSeekPosition(3,7)", "GetAttLogs_BZ900(1)", "Disconnect()"}));
}

// A failed connect, a missing directory, a non-numeric port and a raising read each return -2. The
// failed connect logs nothing and writes no file. The other three log one error line each, and the
// port error quotes "43a".
TEST_F(Vx7100InTest, ExportFailuresGiveMinusTwo) {
  TempDir dir;
  sdk->connect_ok = false;
  EXPECT_EQ(Driver().VX7100IN_ExportaAFDRegistro3(3, "10.0.0.7", "0", "4370", 0, "0", dir.str()),
            -2);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(FilesIn(dir.path()).empty());

  sdk->connect_ok = true;
  const std::string missing = (dir.path() / "none").string();
  EXPECT_EQ(Driver().VX7100IN_ExportaAFDRegistro3(3, "10.0.0.7", "0", "4370", 0, "0", missing), -2);
  EXPECT_EQ(Driver().VX7100IN_ExportaAFDRegistro3(3, "10.0.0.7", "0", "43a", 0, "0", dir.str()),
            -2);
  sdk->com_failure = "GetAttLogs_BZ900";
  EXPECT_EQ(Driver().VX7100IN_ExportaAFDRegistro3(3, "10.0.0.7", "0", "4370", 0, "0", dir.str()),
            -2);
  std::vector<std::pair<std::string, std::string>> errors;
  for (const auto& line : log.lines)
    if (line.first != "Info:") errors.push_back(line);
  ASSERT_EQ(errors.size(), 3u);
  for (const auto& line : errors) EXPECT_EQ(line.first, "Erro ao exportar registro tipo 3:");
  EXPECT_NE(errors[1].second.find("43a"), std::string::npos);

  // Without an SDK object, every call fails.
  log.lines.clear();
  // With a factory returning null, the export does not throw. It logs one error and returns -2.
  TVx7100in without(
      log, [] { return std::unique_ptr<Vx7100InSdk>(); }, NoPause());
  EXPECT_EQ(without.VX7100IN_ExportaAFDRegistro3(3, "10.0.0.7", "0", "4370", 0, "0", dir.str()),
            -2);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, "Erro ao exportar registro tipo 3:");
}

TEST_F(Vx7100InTest, RegistrationStoresTheUserAsTheClockTakesIt) {
  EXPECT_EQ(Cadastrar(), 1);
  EXPECT_EQ(
      sdk->calls,
      (Calls{"SetCommPassword(0)", kLinkKey, "Connect_Net(10.0.0.7,4370)", "RegEvent(3,65535)",
             "SetOprateCPF(3,11144477735)", "EnableDevice(1,false)",
             "SSR_SetUserInfoEx_BZ900(3,42,Ana Souza,123456,0,01234567890,52998224725,123456)",
             "EnableDevice(1,true)", "Disconnect()"}));
  EXPECT_EQ(log.lines,
            (std::vector<std::pair<std::string, std::string>>{{"Info:", "Equipamento conectado"}}));
  ASSERT_TRUE(sdk->users.contains("42"));
}

// A refused set logs the untrimmed name and the punctuated PIS. The error is at index 1 because
// index 0 is the connect info line.
TEST_F(Vx7100InTest, RegistrationFailuresAreLoggedAndReported) {
  sdk->set_user_ok = false;
  EXPECT_EQ(Cadastrar(), -2);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1].first, "Erro:");
  EXPECT_EQ(log.lines[1].second,
            "Funcionário:  Ana Souza  de Pis :012.345.678-90 não foi enviado para o Rep, repita a "
            "operação de envio.");

  // Unreachable: no line of its own, but the clock is still re-enabled and
  // disconnected.
  log.lines.clear();
  sdk->calls.clear();
  sdk->connect_ok = false;
  EXPECT_EQ(Cadastrar(), -2);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(sdk->calls.back(), "Disconnect()");
  EXPECT_EQ(sdk->calls[sdk->calls.size() - 2], "EnableDevice(1,true)");

  // A port that is not a number is logged, and the clock still disconnected.
  sdk->calls.clear();
  // A port that is not a number stops the call before anything but the closing pair reaches the
  // clock.
  EXPECT_EQ(Cadastrar("porta"), -2);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, "Erro ao Incluir um Funcionario:");
  EXPECT_EQ(sdk->calls, (Calls{"EnableDevice(1,true)", "Disconnect()"}));
}

// With a null SDK, registration throws runtime_error instead of returning -2, after logging the
// same heading as a bad port.
TEST_F(Vx7100InTest, RegistrationWithoutSdkRaisesFromTheFinalSteps) {
  TVx7100in without(
      log, [] { return std::unique_ptr<Vx7100InSdk>(); }, NoPause());
  EXPECT_THROW(without.VX7100IN_CadastrarEmpregado(3, "10.0.0.7", "0", "4370", "0", "42", "Ana",
                                                   "1", "1", "1", "1", 0),
               std::runtime_error);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, "Erro ao Incluir um Funcionario:");
}

// "0" selects the configured CPF, and any other text, even "00", passes unchanged. Conectar's last
// argument becomes the comm password, and it returns 1 after SetOprateCPF.
TEST_F(Vx7100InTest, OperatorCpfZeroMeansTheConfiguredOne) {
  for (const auto& [given, sent] : std::vector<std::pair<std::string, std::string>>{
           {"0", "11144477735"}, {"52998224725", "52998224725"}, {"00", "00"}}) {
    sdk->calls.clear();
    EXPECT_EQ(Driver().VX7100IN_Conectar(9, "10.0.0.7", 4370, given, "1234"), 1);
    EXPECT_EQ(sdk->calls.front(), "SetCommPassword(1234)");
    EXPECT_EQ(sdk->calls.back(), "SetOprateCPF(9," + sent + ")");
  }
}

// A success returns 1. A failed delete or connect returns last_error when it is negative, and 0
// when it is unset or positive (1 gives 0). A raise from the delete or from RefreshData propagates
// to the caller.
TEST_F(Vx7100InTest, RemovalReturnsTheSdkCodes) {
  struct Row {
    bool connect_ok, delete_ok;
    std::optional<int> last_error;
    const char* com_failure;
    int result;  // kRaises: the removal raises
  };
  constexpr int kRaises = 99;
  const Row rows[] = {
      {true, true, std::nullopt, "", 1},
      {true, false, -4, "", -4},
      {true, false, std::nullopt, "", 0},
      {false, true, -3, "", -3},
      {false, true, std::nullopt, "", 0},
      {true, false, 1, "", 0},
      {true, true, std::nullopt, "SSR_DeleteEnrollDataExt_BZ900", kRaises},
      {true, true, std::nullopt, "RefreshData", kRaises},
  };
  for (const Row& row : rows) {
    // User 42 is added again on each row, so the success row always has something to delete.
    sdk->users["42"] = {};
    sdk->connect_ok = row.connect_ok;
    sdk->delete_ok = row.delete_ok;
    sdk->last_error = row.last_error;
    sdk->com_failure = row.com_failure;
    sdk->calls.clear();
    if (row.result == kRaises) {
      EXPECT_THROW(Driver().VX7100IN_ExcluirEmpregado(3, "10.0.0.7", "0", "4370", "0", "42"),
                   std::exception);
    } else {
      EXPECT_EQ(Driver().VX7100IN_ExcluirEmpregado(3, "10.0.0.7", "0", "4370", "0", "42"),
                row.result);
    }
    // Whatever the outcome, the clock is enabled again before the disconnect.
    ASSERT_GE(sdk->calls.size(), 2u);
    EXPECT_EQ(std::vector(sdk->calls.end() - 2, sdk->calls.end()),
              (Calls{"EnableDevice(1,true)", "Disconnect()"}))
        << row.connect_ok << row.delete_ok << row.com_failure;
    if (row.result == 1) {
      EXPECT_EQ(sdk->calls,
                (Calls{"SetCommPassword(0)", kLinkKey, "Connect_Net(10.0.0.7,4370)",
                       "RegEvent(3,65535)", "SetOprateCPF(3,11144477735)", "EnableDevice(1,false)",
                       "SSR_DeleteEnrollDataExt_BZ900(3,42,12)", "RefreshData(3)",
                       "EnableDevice(1,true)", "Disconnect()"}));
      EXPECT_FALSE(sdk->users.contains("42"));
    }
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(Vx7100InTest, RemovalWithANonNumericPortRaises) {
  EXPECT_THROW(Driver().VX7100IN_ExcluirEmpregado(3, "10.0.0.7", "0", "43 70", "0", "42"),
               std::runtime_error);
  // Nothing reached the clock but the closing pair.
  EXPECT_EQ(sdk->calls, (Calls{"EnableDevice(1,true)", "Disconnect()"}));
  EXPECT_TRUE(log.lines.empty());
}

TEST(Vx7100InStandInScript, ReadsAScriptAndRejectsAMalformedOne) {
  auto state = Vx7100InStandIn::FromScript(Json::parse(
      R"({"connect_ok":false,"last_error":-7,"punches":[{"nsr":"3","pis":"012345678901","month":4}]})"));
  EXPECT_FALSE(state.connect_ok);
  EXPECT_EQ(state.last_error, -7);
  ASSERT_EQ(state.punches.size(), 1u);
  EXPECT_EQ(state.punches[0].month, 4);
  EXPECT_THROW(Vx7100InStandIn::FromScript(Json::parse(R"({"punches":[{"nsr":3}]})")),
               std::runtime_error);
  EXPECT_THROW(Vx7100InStandIn::FromScript(Json::array()), std::runtime_error);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // setenv with overwrite 1 replaces any current value, and the destructor unsets the variable
  // rather than restoring the old one. name_ keeps only the pointer, so the string must outlive
  // the object; string literals are used here.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST(Vx7100InPlatformSdk, AbsentUnlessAScriptIsNamed) {
  unsetenv("PONTALIS_VX7100IN_SCRIPT");
  EXPECT_EQ(CreateVx7100InSdk(), nullptr);

  TempDir dir;
  const auto script = dir.path() / "clock.json";
  std::ofstream(script) << R"({"punches":[{"nsr":"8","pis":"012345678901","month":1,"day":2}]})";
  {
    ScopedEnv env("PONTALIS_VX7100IN_SCRIPT", script.string());
    RecordingLog log;
    TVx7100in driver(log, CreateVx7100InSdk, NoPause());
    EXPECT_EQ(driver.VX7100IN_ExportaAFDRegistro3(1, "10.0.0.7", "0", "4370", 0, "0", dir.str()),
              1);
  }
  bool found = false;
  for (const auto& file : FilesIn(dir.path()))
    found |= ReadFile(file) == "0000000080000202202400000012345678901\r\n";
  EXPECT_TRUE(found);

  std::ofstream(script) << "not json";
  ScopedEnv env("PONTALIS_VX7100IN_SCRIPT", script.string());
  EXPECT_EQ(CreateVx7100InSdk(), nullptr);
}

// The serial check ends its SDK session on every way out, a raising
// GetSerialNumber included.
TEST_F(Vx7100InTest, SerialCheckDisconnectsWhenTheSdkRaises) {
  sdk->serial_number = "00072000000000001";
  sdk->com_failure = "GetSerialNumber";
  std::string serie;
  // The exception reaches the caller, yet the last recorded call is still Disconnect.
  EXPECT_ANY_THROW(Driver().VX7100IN_NumeroSerie(3, "10.0.0.7", "0", "4370", "0", serie));
  ASSERT_FALSE(sdk->calls.empty());
  EXPECT_EQ(sdk->calls.back(), "Disconnect()");
}

// CpfOperadorConfigurado takes the environment value only when it is a valid 11-digit CPF written
// without punctuation. Otherwise it uses kCpfOperadorPadrao, which must itself pass CpfValido.
TEST(OperatorCpf, EnvironmentOverridesWithAValidCpfOnly) {
  for (const auto& [value, used] : std::vector<std::pair<std::string, std::string>>{
           {"11144477735", "11144477735"},
           {"11144477736", kCpfOperadorPadrao},  // wrong check digit
           {"111.444.777-35", kCpfOperadorPadrao},
           {"00000000000", kCpfOperadorPadrao},
           {"", kCpfOperadorPadrao}}) {
    ScopedEnv env(kCpfOperadorVariavel, value);
    EXPECT_EQ(CpfOperadorConfigurado(), used) << value;
  }
  EXPECT_TRUE(CpfValido(kCpfOperadorPadrao));
}

}  // namespace
}  // namespace pontalis
