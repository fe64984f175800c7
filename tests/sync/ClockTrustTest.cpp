// Trust on first use of the HTTPS clocks: the key met first is pinned, and a
// clock that shows another one gets nothing, the login included, until an
// operator accepts the new key. Against the iDClass simulator over real TLS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "IdClassSimulator.h"
#include "SyncRig.h"
#include "drivers/ClockTrust.h"
#include "drivers/ComunicaRep.h"

namespace pontalis::test {
namespace {

using testing::HasSubstr;
using testing::SizeIs;

// Serial the clock is registered under, which the pin, the log line and the --trust-clock hint are
// expected to name.
constexpr const char* kSerial = "00014003750000001";

// Whole file as bytes; a file that cannot be opened reads as empty.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Throws instead of asserting so it can sit inside an expression; a collection that reports any
// number of clocks other than one fails the test.
ClockOutcome Only(const CollectionOutcome& outcome) {
  if (outcome.clocks.size() != 1) throw std::runtime_error("expected one clock");
  return outcome.clocks[0];
}

class ClockTrustTest : public testing::Test {
 protected:
  // Employee 1's PIS without punctuation is the 12034567899 that the simulated punches carry.
  void SetUp() override {
    AddModels(rig);
    rig.Sql(
        "INSERT INTO FUNCIONARIO (COD_FUNC, NOME, PIS, CPF, CODIGO_BARRAS) VALUES "
        "(1, 'ANA SOUZA', '120.34567.89-9', '123.456.789-09', '00000001'), "
        "(2, 'BRUNO LIMA', '130.45678.90-3', '987.654.321-00', '00000002')");
  }

  // The fixed time function makes the pin date predictable; the trust object is handed to both the
  // rig and dm as a raw pointer, and the unique_ptr keeps it alive for the rest of the test.
  void UseTrust(ClockTlsMode mode, const std::string& ca_file = {}) {
    trust = std::make_unique<ClockTrust>(mode, pins, ca_file, rig.log,
                                         [] { return std::string("2026-12-13 10:00:00"); });
    rig.trust = trust.get();
    rig.dm.Confianca = trust.get();
  }

  // Queues an insert ('I') of an employee for a clock's address; the REP_FUNCIONARIO counts below
  // show the row stays queued until its clock has taken it.
  void Queue(int cod_func, const std::string& ip) {
    rig.Sql("INSERT INTO REP_FUNCIONARIO (COD_FUNC, ENDERECO_IP, ACAO) VALUES (" +
            std::to_string(cod_func) + ", '" + ip + "', 'I')");
  }

  // Error lines containing the text, used to prove the changed-key message is written once however
  // many cycles fail.
  std::vector<std::string> ErroLinesWith(const std::string& text) const {
    std::vector<std::string> out;
    for (const auto& line : rig.log.lines)
      if (line.tipo == "Erro" && line.msg.find(text) != std::string::npos) out.push_back(line.msg);
    return out;
  }

  SyncRig rig;
  // Declared after rig so that rig.dir exists when this initializer runs; the pins file lives in
  // the rig's temporary directory, so each test starts without pins.
  std::string pins = (rig.dir.path() / kPinsFileName).string();
  std::unique_ptr<ClockTrust> trust;
};

// Pin mode: first contact pins the key; after the certificate changes every push and collection is
// refused until Accept stores the new key, and then the waiting row and punch go through.
TEST_F(ClockTrustTest, ChangedCertificateGetsNoRequestUntilTheNewKeyIsAccepted) {
  UseTrust(ClockTlsMode::kPin);
  idsim::IdClassSimulator clock;
  AddClock(rig, 3, kSerial, clock.Address(), "443");
  clock.AddPunch(idsim::DateTime{2024, 6, 20, 7, 58}, 12034567899);
  Queue(1, clock.Address());

  // First contact: the push (before any collection) pins by address, the
  // collection names the pin's clock.
  EXPECT_THAT(rig.dm.Gerenciafuncionario().failures, SizeIs(0));
  EXPECT_TRUE(Only(rig.dm.SincronizarRegistroPto()).collected);
  const std::vector<ClockPin> first = ReadPins(pins);
  ASSERT_THAT(first, SizeIs(1));
  EXPECT_EQ(first[0].serial, kSerial);
  EXPECT_EQ(first[0].address, clock.Address());
  EXPECT_EQ(first[0].key.size(), 64u);
  EXPECT_EQ(first[0].date, "2026-12-13 10:00:00");
  const auto stored = rig.Count("REP_MOVIMENTACAO");
  EXPECT_EQ(stored, 1);

  // The new key, a new punch and a second queued employee give both the push and the collection
  // something they must hold back.
  clock.RenewCertificate();
  clock.AddPunch(idsim::DateTime{2024, 6, 20, 12, 1}, 12034567899);
  Queue(2, clock.Address());
  // Taken after the first round so that the checks below count only what reaches the clock once
  // its key has changed.
  const int logins = clock.Logins();
  clock.ClearRequests();

  // Two cycles show the refusal repeats every time, while the log line checked below appears only
  // once.
  for (int cycle = 0; cycle < 2; ++cycle) {
    const PushOutcome push = rig.dm.Gerenciafuncionario();
    ASSERT_THAT(push.failures, SizeIs(1));
    EXPECT_EQ(push.failures[0].motivo, kCertificadoMudou);
    const ClockOutcome outcome = Only(rig.dm.SincronizarRegistroPto());
    EXPECT_FALSE(outcome.collected);
    EXPECT_EQ(outcome.failure, ClockFailure::kCertificateChanged);
    EXPECT_EQ(outcome.error, kCertificadoMudou);
  }
  EXPECT_EQ(clock.Logins(), logins) << "no login reached the clock";
  EXPECT_THAT(clock.Requests(), SizeIs(0)) << "no request of any kind reached it";
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), stored);
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 1) << "the queued row waits";
  EXPECT_THAT(clock.Users(), SizeIs(1));

  // One line, however often the clock is tried, naming both keys and the way out.
  auto http = MakeHttpClient();
  const std::string presented = ReadServerKey(*http, clock.Address(), 5000);
  EXPECT_NE(presented, first[0].key);
  const auto erro = ErroLinesWith(kCertificadoMudou);
  ASSERT_THAT(erro, SizeIs(1));
  EXPECT_THAT(erro[0], HasSubstr(kSerial));
  EXPECT_THAT(erro[0], HasSubstr(clock.Address()));
  EXPECT_THAT(erro[0], HasSubstr(first[0].key));
  EXPECT_THAT(erro[0], HasSubstr(presented));
  EXPECT_THAT(erro[0], HasSubstr("--trust-clock " + std::string(kSerial)));
  EXPECT_THAT(clock.Requests(), SizeIs(0)) << "reading the key sends nothing";

  // An empty optional means the key was accepted; from then on the queued employee reaches the
  // clock and the second punch is stored.
  ASSERT_EQ(trust->Accept(kSerial, presented), std::nullopt);
  EXPECT_THAT(rig.dm.Gerenciafuncionario().failures, SizeIs(0));
  EXPECT_TRUE(Only(rig.dm.SincronizarRegistroPto()).collected);
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), stored + 1);
  EXPECT_EQ(rig.Count("REP_FUNCIONARIO"), 0);
  EXPECT_THAT(clock.Users(), SizeIs(2));
}

// Off mode keeps collecting across a certificate change and never writes a pins file.
TEST_F(ClockTrustTest, OffTrustsAnyKeyAndPinsNothing) {
  UseTrust(ClockTlsMode::kOff);
  idsim::IdClassSimulator clock;
  AddClock(rig, 3, kSerial, clock.Address(), "443");
  EXPECT_TRUE(Only(rig.dm.SincronizarRegistroPto()).collected);
  clock.RenewCertificate();
  EXPECT_TRUE(Only(rig.dm.SincronizarRegistroPto()).collected);
  EXPECT_FALSE(std::filesystem::exists(pins));
}

// A CA and two clock certificates, made with the openssl command: one signed
// by the CA, one by another CA.
class CaFiles {
 public:
  // Both authorities are made first because each leaf is signed with its authority's key and
  // certificate files.
  explicit CaFiles(const std::filesystem::path& dir) : dir_(dir) {
    MakeCa("ca");
    MakeCa("other-ca");
    MakeLeaf("clock", "ca");
    MakeLeaf("stranger", "other-ca");
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Text(const std::string& name) const { return ReadAll(dir_ / name); }

 private:
  // Runs in the fixture directory through the shell with output discarded; a non-zero status
  // throws, naming the command.
  void Run(const std::string& command) const {
    const std::string line = "cd '" + dir_.string() + "' && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  void MakeCa(const std::string& name) const {
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + name +
        ".key -out " + name + ".pem -days 30 -subj /CN=" + name);
  }
  void MakeLeaf(const std::string& name, const std::string& ca) const {
    Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + name +
        ".key -out " + name + ".csr -subj /CN=" + name);
    // -CAcreateserial lets openssl create the authority's serial file beside its certificate when
    // it is missing.
    Run("openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
        ".key -CAcreateserial -out " + name + ".pem -days 30");
  }
  std::filesystem::path dir_;
};

// CA mode: a certificate from another authority and a self-signed one both fail before any login,
// only the one signed by ca.pem is collected, and no pin is written.
TEST_F(ClockTrustTest, CaModeAcceptsOnlyClocksSignedByTheAuthority) {
  const CaFiles files(rig.dir.path());
  UseTrust(ClockTlsMode::kCa, files.Path("ca.pem"));
  idsim::IdClassSimulator clock;
  AddClock(rig, 3, kSerial, clock.Address(), "443");
  clock.AddPunch(idsim::DateTime{2024, 6, 20, 7, 58}, 12034567899);

  clock.UseCertificate(files.Text("stranger.pem"), files.Text("stranger.key"));
  EXPECT_FALSE(Only(rig.dm.SincronizarRegistroPto()).collected);
  EXPECT_EQ(clock.Logins(), 0);
  EXPECT_THAT(clock.Requests(), SizeIs(0));
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);

  clock.RenewCertificate();  // self-signed
  EXPECT_FALSE(Only(rig.dm.SincronizarRegistroPto()).collected);
  EXPECT_EQ(clock.Logins(), 0);

  clock.UseCertificate(files.Text("clock.pem"), files.Text("clock.key"));
  EXPECT_TRUE(Only(rig.dm.SincronizarRegistroPto()).collected);
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 1);
  EXPECT_FALSE(std::filesystem::exists(pins)) << "no pins in CA mode";
}

// The clock with its own section logs in with that login and password and the other with the
// default; the password must appear in no log line and no file.
TEST_F(ClockTrustTest, ClockOwnPasswordReachesItsLoginAndNoFile) {
  const std::string secret = "senha-do-relogio-7Qx";
  idsim::IdClassSimulator::Options options;
  options.login = "operador";
  options.password = secret;
  idsim::IdClassSimulator clock(options);
  idsim::IdClassSimulator::Options other_options;  // the default login
  other_options.serial = "00014003750000002";
  idsim::IdClassSimulator other(other_options);
  // Must come before the login function below is called, because the lambda reads trust at call
  // time to look up the serial for an address.
  UseTrust(ClockTlsMode::kPin);
  rig.dm.Configuracao.clock_sections[kSerial] = {"operador", secret, "Portaria", "Bloco A"};
  rig.login = [this](const std::string& address) {
    return IdClassLoginFor(rig.dm.Configuracao, trust->SerialAt(address));
  };
  AddClock(rig, 3, kSerial, clock.Address(), "443");
  AddClock(rig, 3, "00014003750000002", other.Address(), "443");
  clock.AddPunch(idsim::DateTime{2024, 6, 20, 7, 58}, 12034567899);
  other.AddPunch(idsim::DateTime{2024, 6, 20, 7, 59}, 13045678903);
  Queue(1, clock.Address());

  EXPECT_THAT(rig.dm.Gerenciafuncionario().failures, SizeIs(0));
  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();
  ASSERT_THAT(outcome.clocks, SizeIs(2));
  EXPECT_TRUE(outcome.clocks[0].collected) << outcome.clocks[0].error;
  EXPECT_TRUE(outcome.clocks[1].collected) << outcome.clocks[1].error;
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 2);
  ASSERT_THAT(clock.RequestsTo("login.fcgi"), SizeIs(2));
  EXPECT_THAT(clock.RequestsTo("login.fcgi")[0].body, HasSubstr(secret));

  for (const auto& line : rig.log.lines) EXPECT_THAT(line.msg, testing::Not(HasSubstr(secret)));
  // Every regular file under the rig directory, the pins file included, is searched for the
  // password.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.dir.path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_THAT(ReadAll(entry.path()), testing::Not(HasSubstr(secret))) << entry.path();
  }
}

}  // namespace
}  // namespace pontalis::test
