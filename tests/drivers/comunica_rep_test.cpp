#include <gtest/gtest.h>

#include <algorithm>

#include "IdClassSimulator.h"
#include "TestSupport.h"
#include "drivers/ComunicaRep.h"
#include "drivers/Vx7100InStandIn.h"

namespace pontalis {
namespace {

using idsim::IdClassSimulator;
using idsim::Reply;
using testing::FilesIn;
using testing::RecordingLog;
using testing::TempDir;
using Args = std::vector<std::string>;

// Device library functions that record their arguments and answer `result`.
// Each test runs in its own process, so the shared record is the test's own.
struct FakeLibrary {
  // Static because the library entry points are plain function pointers that cannot capture state.
  static inline int result = 1;
  static inline std::vector<Args> calls;

  static int VX7100_CALL Cadastrar(const char* ip, const char* chave, const char* porta,
                                   const char* nome, const char* senha, const char* cartao,
                                   const char* pis, const char* cpf, const char* tipo) {
    calls.push_back({"Cadastrar", ip, chave, porta, nome, senha, cartao, pis, cpf, tipo});
    return result;
  }
  static int VX7100_CALL Excluir(const char* ip, const char* chave, const char* porta,
                                 const char* pis) {
    calls.push_back({"Excluir", ip, chave, porta, pis});
    return result;
  }
  static int VX7100_CALL Exporta(const char* ip, const char* chave, const char* porta, int nsr,
                                 const char* dir) {
    calls.push_back({"Exporta", ip, chave, porta, std::to_string(nsr), dir});
    return result;
  }
  // Only the three entry points these tests call are filled in.
  static Vexor7100Functions Functions() {
    Vexor7100Functions f;
    f.CadastrarEmpregado = &Cadastrar;
    f.ExcluirEmpregado = &Excluir;
    f.ExportaAFDRegistro3 = &Exporta;
    return f;
  }
};

class ComunicaRepTest : public ::testing::Test {
 protected:
  // Restores the success result and clears the call record, which would otherwise carry over from
  // earlier uses, and sets the REST helper's RetryPauseMs to 5.
  ComunicaRepTest() {
    FakeLibrary::result = 1;
    FakeLibrary::calls.clear();
    rest.RetryPauseMs = 5;
  }

  TComunicaRep Dispatcher() {
    ComunicaRepSettings settings;
    settings.vexor7100 = FakeLibrary::Functions();
    settings.vx7100in_sdk = Vx7100InStandIn::Factory(sdk);
    settings.vx7100in.cpf_operador = "11144477735";
    settings.vx7100in.pausa_ms = 0;
    settings.idclass.waiting_ms = 0;
    settings.idclass.afd_timeout_ms = 2000;
    return TComunicaRep(log, rest, settings);
  }

  // The PIS is passed zero-padded to 12 characters and the CPF as 11 digits; the library checks
  // below expect the PIS shortened to 11.
  int Incluir(const std::string& modelo, const std::string& id = "3",
              const std::string& tipo = "0") {
    return Dispatcher().IncluirEmpregado(modelo, sim.Address(), "0", "4370", "Ana Souza", "012345",
                                         "012345", "012345678901", "52998224725", tipo, "42", id,
                                         "778899");
  }
  int Excluir(const std::string& modelo, const std::string& porta = "4370") {
    return Dispatcher().ExcluirEmpregado(modelo, sim.Address(), "0", porta, "012345678901", "42", 3,
                                         "52998224725");
  }
  int Exportar(const std::string& modelo, int nsr = 0) {
    return Dispatcher().ExportaAFDRegistro3(sim.Address(), "0", "4370", nsr, dir.str(), modelo, 3);
  }

  IdClassSimulator sim;
  TempDir dir;
  RecordingLog log;
  TRestPadrao rest;
  std::shared_ptr<Vx7100InStandInState> sdk = std::make_shared<Vx7100InStandInState>();
};

TEST_F(ComunicaRepTest, RoutesByTheExactModelString) {
  enum Route { kLibrary, kSdk, kClock, kNone };
  struct Row {
    const char* modelo;
    Route route;
  };
  const Row rows[] = {{"VX7100", kLibrary},   {"VX7100-IN", kSdk}, {"IDCLASS", kClock},
                      {"IDCLASS671", kClock}, {"idclass", kNone},  {"Vx7100", kNone},
                      {"VX7100IN", kNone},    {"IDCLASS ", kNone}, {"", kNone}};
  for (const Row& row : rows) {
    const size_t library_before = FakeLibrary::calls.size();
    const size_t sdk_before = sdk->calls.size();
    const size_t clock_before = sim.Requests().size();
    // Any model not matched exactly gets -1; case, a missing hyphen and a trailing blank all count
    // as differences.
    const int expected = row.route == kNone ? -1 : 1;
    EXPECT_EQ(Incluir(row.modelo), expected) << row.modelo;
    EXPECT_EQ(Excluir(row.modelo), expected) << row.modelo;
    EXPECT_EQ(Exportar(row.modelo), expected) << row.modelo;
    // The library route makes exactly one call per operation, three in all.
    EXPECT_EQ(FakeLibrary::calls.size() - library_before, row.route == kLibrary ? 3u : 0u)
        << row.modelo;
    EXPECT_EQ(sdk->calls.size() > sdk_before, row.route == kSdk) << row.modelo;
    EXPECT_EQ(sim.Requests().size() > clock_before, row.route == kClock) << row.modelo;
    // Every SDK object the dispatcher created has been freed again.
    EXPECT_EQ(sdk->live_objects, 0) << row.modelo;
  }
  EXPECT_EQ(log.lines.size(), 2u) << "only the VX7100-IN driver's two \"Info:\" lines";
}

TEST_F(ComunicaRepTest, LibraryResultsAreMappedOrPassedOn) {
  struct Row {
    int library, incluir, excluir, exportar;
  };
  // A library result of 1 is passed on. For inclusion and export any other value becomes -2, while
  // removal returns the library's value unchanged (-5, 0, -1).
  const Row rows[] = {{1, 1, 1, 1}, {-5, -2, -5, -2}, {0, -2, 0, -2}, {-1, -2, -1, -2}};
  for (const Row& row : rows) {
    FakeLibrary::result = row.library;
    EXPECT_EQ(Incluir("VX7100"), row.incluir) << row.library;
    EXPECT_EQ(Excluir("VX7100"), row.excluir) << row.library;
    EXPECT_EQ(Exportar("VX7100"), row.exportar) << row.library;
  }
}

TEST_F(ComunicaRepTest, HandsTheLibraryItsArgumentsWithTheElevenDigitPis) {
  Incluir("VX7100");
  Excluir("VX7100");
  Exportar("VX7100", 1234);
  const std::string ip = sim.Address();
  EXPECT_EQ(FakeLibrary::calls,
            (std::vector<Args>{{"Cadastrar", ip, "0", "4370", "Ana Souza", "012345", "012345",
                                "12345678901", "52998224725", "0"},
                               {"Excluir", ip, "0", "4370", "12345678901"},
                               {"Exporta", ip, "0", "4370", "1234", dir.str()}}));
  // A 12-character PIS that starts with '0' loses that first character ("000012345678" becomes
  // "00012345678"); one that starts otherwise, and 11-character or empty values, pass through
  // unchanged.
  for (const auto& [padded, sent] :
       std::vector<std::pair<std::string, std::string>>{{"012345678901", "12345678901"},
                                                        {"000012345678", "00012345678"},
                                                        {"123456789012", "123456789012"},
                                                        {"12345678901", "12345678901"},
                                                        {"", ""}}) {
    EXPECT_EQ(TComunicaRep::PisOnzeDigitos(padded), sent) << padded;
  }
}

TEST_F(ComunicaRepTest, Vx7100InBranchCallsTheDriverAndDisconnectsAgain) {
  sdk->punches = {{"45", "012345678901", 2024, 11, 5, 8, 3, 0}};
  EXPECT_EQ(Incluir("VX7100-IN"), 1);
  ASSERT_TRUE(sdk->users.contains("42"));
  EXPECT_EQ(sdk->users["42"].pis, "012345678901");
  // The operator CPF from the settings reaches the SDK.
  EXPECT_NE(std::find(sdk->calls.begin(), sdk->calls.end(), "SetOprateCPF(3,11144477735)"),
            sdk->calls.end());
  EXPECT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), "Disconnect()"), 2);

  sdk->calls.clear();
  EXPECT_EQ(Excluir("VX7100-IN"), 1);
  EXPECT_FALSE(sdk->users.contains("42"));
  EXPECT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), "Disconnect()"), 1);

  sdk->calls.clear();
  EXPECT_EQ(Exportar("VX7100-IN", 40), 1);
  EXPECT_NE(std::find(sdk->calls.begin(), sdk->calls.end(), "SetSeekPosition(3,40)"),
            sdk->calls.end());
  EXPECT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), "Disconnect()"), 2);
  // The export writes exactly one file into the fixture's directory.
  EXPECT_EQ(FilesIn(dir.path()).size(), 1u);

  sdk->set_user_ok = false;
  // When the SDK refuses the user, inclusion reports -2.
  EXPECT_EQ(Incluir("VX7100-IN"), -2);
  sdk->connect_ok = false;
  sdk->last_error = -6;
  // With connect failing, removal returns the SDK's last error (-6), while export returns -2.
  EXPECT_EQ(Excluir("VX7100-IN"), -6);
  EXPECT_EQ(Exportar("VX7100-IN"), -2);
  EXPECT_EQ(sdk->live_objects, 0);
}

TEST_F(ComunicaRepTest, Vx7100InIncludeCatchesErrorsAndFreesTheDriver) {
  // A non-numeric id or type makes inclusion return -1, and nothing is stored on the device.
  EXPECT_EQ(Incluir("VX7100-IN", "abc"), -1);
  EXPECT_EQ(Incluir("VX7100-IN", "3", "x"), -1);
  EXPECT_EQ(sdk->live_objects, 0);
  EXPECT_TRUE(sdk->users.empty());
  // No SDK at all: the driver's closing steps fail; the error stays here.
  ComunicaRepSettings settings;
  // The factory returns no SDK object at all; inclusion must still return -1 rather than throw.
  settings.vx7100in_sdk = [] { return std::unique_ptr<Vx7100InSdk>(); };
  settings.vx7100in.pausa_ms = 0;
  TComunicaRep without(log, rest, settings);
  EXPECT_EQ(without.IncluirEmpregado("VX7100-IN", "10.0.0.7", "0", "4370", "Ana", "1", "1", "1",
                                     "1", "0", "42", "3", ""),
            -1);
}

TEST_F(ComunicaRepTest, Vx7100InRemovalAndExportErrorsReachTheCallerAfterFreeing) {
  // A non-numeric port makes removal throw, but only after the SDK object has been freed.
  EXPECT_THROW(Excluir("VX7100-IN", "porta"), std::runtime_error);
  EXPECT_EQ(sdk->live_objects, 0);
  sdk->com_failure = "Disconnect";
  EXPECT_THROW(Exportar("VX7100-IN"), std::runtime_error);
  EXPECT_EQ(sdk->live_objects, 0);
}

TEST_F(ComunicaRepTest, IdClassModelsReachTheDriverUnchanged) {
  EXPECT_EQ(Incluir("IDCLASS671"), 1);
  // IDCLASS671 adds a "mode" query parameter of 671 to inclusion, which plain IDCLASS omits;
  // removal identifies the user by CPF for IDCLASS671 and by the 11-digit PIS for IDCLASS.
  EXPECT_EQ(sim.RequestsTo("add_users.fcgi").back().QueryParam("mode"), "671");
  EXPECT_EQ(Excluir("IDCLASS671"), 1);
  EXPECT_EQ(sim.RequestsTo("remove_users.fcgi").back().body, R"({"users":[52998224725]})");
  EXPECT_EQ(Incluir("IDCLASS"), 1);
  EXPECT_FALSE(sim.RequestsTo("add_users.fcgi").back().HasQueryParam("mode"));
  EXPECT_EQ(Excluir("IDCLASS"), 1);
  EXPECT_EQ(sim.RequestsTo("remove_users.fcgi").back().body, R"({"users":[12345678901]})");
  EXPECT_EQ(Exportar("IDCLASS", 0), 1);
  EXPECT_EQ(sim.RequestsTo("get_afd.fcgi").back().body, R"({"initial_nsr":0})");
  EXPECT_EQ(Exportar("IDCLASS671", 120), 1);
  EXPECT_EQ(sim.RequestsTo("get_afd.fcgi").back().body, R"({"initial_nsr":120})");
  EXPECT_TRUE(log.lines.empty());
}

// An answer the driver cannot read reaches the caller as an error; a login
// without a session is a failure result, not an error.
TEST_F(ComunicaRepTest, IdClassErrorsReachTheCaller) {
  // The clock answers with a JSON array where an object is expected; the error reaches the caller
  // and one log line is written.
  sim.Script("add_users.fcgi", Reply{200, "application/json", R"(["sem objeto"])"});
  EXPECT_THROW(Incluir("IDCLASS"), std::exception);
  EXPECT_EQ(log.lines.size(), 1u);
  sim.Script("login.fcgi", Reply{200, "application/json", R"(["sem objeto"])"});
  // A login answer without a session makes export return 0, adds one log line and leaves no
  // session open.
  EXPECT_EQ(Exportar("IDCLASS"), 0);
  EXPECT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(sim.OpenSessions(), 0u);
}

}  // namespace
}  // namespace pontalis
