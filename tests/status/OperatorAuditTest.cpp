// The operator's trail and the careful time setting of the real program:
// every operator action leaves an audit entry that outlives a restart, a
// time setting touches only the clocks that need it and the status shows the
// new drift at once, and a clock whose certificate changed is accepted again
// with --trust-clock.
#include <gtest/gtest.h>

#include <regex>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "IdClassSimulator.h"
#include "ServiceRig.h"
#include "Vexor7100.h"

namespace status_test {
namespace {

constexpr const char* kFast = "00071000000000001";   // 1,209 s ahead
constexpr const char* kRight = "00071000000000002";  // on time
constexpr const char* kIdClass = "00014003750000001";

// Reads the simulator's count of clock changes through Inspect.
size_t ClockChanges(const vxsim::Simulator& sim) {
  size_t n = 0;
  sim.Inspect([&n](const vxsim::ClockState& state) { n = state.ClockChangeCount(); });
  return n;
}

// Sets a simulated clock `offset_s` away from this computer's time.
void SetOffset(const vxsim::Simulator& sim, long long offset_s) {
  // The target time is formatted as local time in 14 digits and sent through the clock's own
  // configuration call, which must answer 1.
  const std::time_t t = std::time(nullptr) + offset_s;
  std::tm tm{};
  localtime_r(&t, &tm);
  char digits[32];
  std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &tm);
  const std::string port = std::to_string(sim.Port());
  ASSERT_EQ(VX7100_ConfigurarDataHoraEquipamento("127.0.0.1", "0", port.c_str(), digits), 1);
}

// Returns 1 << 30 when the clock or a numeric drift is missing, so any tolerance check against it
// fails.
long long DriftOf(const Json& status, const std::string& serial) {
  const Json* clock = ClockBySerial(status, serial);
  if (!clock || !(*clock)["drift_seconds"].is_number()) return 1 << 30;
  return (*clock)["drift_seconds"].get<long long>();
}

// Gives one "via|action" string per audit entry, in the endpoint's order, so whole lists can be
// compared.
std::vector<std::string> AuditActions(ServiceRig& rig) {
  std::vector<std::string> out;
  const Json audit = Json::parse(rig.Http("GET", "/api/audit").body);
  for (const Json& e : audit["entries"])
    out.push_back(e["via"].get<std::string>() + "|" + e["action"].get<std::string>());
  return out;
}

bool AnyHas(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST(OperatorAudit, TimeSettingOnlyWhereNeededAndEveryActionTraced) {
  ServiceRig rig;
  vxsim::Simulator& fast = rig.AddSimulator(kFast);
  vxsim::Simulator& right = rig.AddSimulator(kRight);
  rig.AddClock(1, kFast, "127.0.0.1", fast.Port());
  rig.AddClock(1, kRight, "127.0.0.1", right.Port());
  SetOffset(fast, 1209);
  SetOffset(right, 0);
  // Baselines are taken after SetOffset, which itself changes the clocks, so that only the
  // program's own settings are counted.
  const size_t fast_changes = ClockChanges(fast);
  const size_t right_changes = ClockChanges(right);

  rig.StartService({"--interval", "3600"});
  ASSERT_TRUE(rig.WaitForEndpoint());
  std::string out;
  ASSERT_EQ(rig.Command({"--collect-now"}, &out), 0) << out;
  ASSERT_TRUE(rig.WaitForCycles(1));
  // A tolerance of 2 s allows for second boundaries between setting the clock and reading it.
  ASSERT_TRUE(WaitFor([&] { return std::llabs(DriftOf(rig.Status(), kFast) - 1209) <= 2; }));

  // The dry run lists both and sets none.
  EXPECT_EQ(rig.Command({"--sync-time", "--dry-run"}, &out), 0) << out;
  // "seria acertado" marks the drifting clock and "em dia" the one on time.
  EXPECT_NE(out.find("seria acertado"), std::string::npos) << out;
  EXPECT_NE(out.find("em dia"), std::string::npos) << out;
  EXPECT_EQ(ClockChanges(fast), fast_changes);
  EXPECT_EQ(ClockChanges(right), right_changes);

  // Every clock: only the one that drifted is set, and its new drift shows at once.
  EXPECT_EQ(rig.Command({"--sync-time"}, &out), 0) << out;
  // Exactly one change on the fast clock and none on the one on time.
  EXPECT_EQ(ClockChanges(fast), fast_changes + 1);
  EXPECT_EQ(ClockChanges(right), right_changes);
  // The new drift is read right away, with no further cycle.
  EXPECT_LE(std::llabs(DriftOf(rig.Status(), kFast)), 2);
  const std::string metrics = rig.Http("GET", "/metrics").body;
  std::smatch drift;
  // Captures the signed drift of the fast clock's series in /metrics.
  const std::regex metric(std::string("pontalis_clock_drift_seconds\\{[^}]*serial=\"") + kFast +
                          "\"\\} (-?[0-9]+)");
  ASSERT_TRUE(std::regex_search(metrics, drift, metric)) << metrics;
  EXPECT_LE(std::llabs(std::stoll(drift[1].str())), 2);

  const std::string afd = rig.dir.File("mao.txt");
  // One line of 34 characters plus CRLF makes the 36 bytes the audit entry reports.
  std::ofstream(afd, std::ios::binary) << "0000000013210620240920012345678901\r\n";
  EXPECT_EQ(rig.Command({"--import-afd", afd, "--serial", kFast}, &out), 0) << out;

  const auto during = AuditActions(rig);
  EXPECT_TRUE(AnyHas(during, "coleta imediata iniciada"));
  EXPECT_TRUE(AnyHas(during, std::string("acerto de hora do relógio ") + kFast));
  EXPECT_FALSE(AnyHas(during, std::string("acerto de hora do relógio ") + kRight));
  // The file reaches the service by content: the trail names it as the operator did.
  EXPECT_TRUE(AnyHas(during, "importação de AFD do arquivo mao.txt (36 bytes, SHA-256 "));
  // The one punch is stored as new.
  EXPECT_TRUE(AnyHas(during, "1 gravadas, 0 já gravadas, 0 recusadas"));
  EXPECT_TRUE(WaitForLine(rig.dir, "Info : Operador: coleta imediata iniciada (via bearer)"));

  // After a restart the trail is the same.
  EXPECT_EQ(rig.StopService(), 0);
  rig.StartService({"--interval", "3600"});
  ASSERT_TRUE(rig.WaitForEndpoint());
  // The same list after the restart shows the trail outlived it.
  EXPECT_EQ(AuditActions(rig), during);
  const std::string page = rig.Http("GET", "/").body;
  EXPECT_NE(page.find("<table id=\"audit\">"), std::string::npos);
  EXPECT_NE(page.find("coleta imediata iniciada"), std::string::npos);
}

TEST(OperatorAudit, ChangedCertificateStopsTheClockUntilTrustClock) {
  ServiceRig rig;
  idsim::IdClassSimulator clock;
  // The first --once stores this punch.
  clock.AddPunch(idsim::DateTime{2024, 6, 20, 7, 58}, 12034567899);
  // Registers the clock as model 3 with its serial, and its address on port 443.
  rig.Sql("INSERT INTO REP_EQUIPAMENTO (ID_MODELO, NUMERO_SERIE, CHK_EM_USO) VALUES (3, '" +
          std::string(kIdClass) + "', 'T')");
  rig.Sql("INSERT INTO REP_REDE (ENDERECO_IP, PORTA, ID_MODELO, NUMERO_SERIE) VALUES ('" +
          clock.Address() + "', '443', 3, '" + kIdClass + "')");
  std::string out;
  ASSERT_EQ(rig.Command({"--once"}, &out), 0) << out;
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 1);

  // After the certificate changes, a new punch is waiting to be collected.
  clock.RenewCertificate();
  clock.AddPunch(idsim::DateTime{2024, 6, 20, 12, 0}, 12034567899);
  const int logins = clock.Logins();
  // The run fails with 1, and the login count stays unchanged, so it stopped before logging in.
  EXPECT_EQ(rig.Command({"--once"}, &out), 1) << out;
  EXPECT_EQ(clock.Logins(), logins);
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 1);
  bool told = false;
  // The error line must start with the clock's serial, say the certificate changed, and name the
  // --trust-clock command to run.
  for (const auto& line : LogLines(rig.dir))
    told |= Body(line).rfind("Erro : Relógio " + std::string(kIdClass), 0) == 0 &&
            line.find("certificado do relógio mudou") != std::string::npos &&
            line.find("--trust-clock " + std::string(kIdClass)) != std::string::npos;
  EXPECT_TRUE(told);

  // --yes accepts without asking, and the output notes the key presented now.
  ASSERT_EQ(rig.Command({"--trust-clock", kIdClass, "--yes"}, &out), 0) << out;
  EXPECT_NE(out.find("chave apresentada agora"), std::string::npos) << out;
  ASSERT_EQ(rig.Command({"--once"}, &out), 0) << out;
  // After trusting, the waiting punch is stored as the second row.
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 2);
  const std::string accepted = "Info : Operador: nova chave aceita para o relógio " +
                               std::string(kIdClass) + " (" + clock.Address() + "): antes ";
  bool audited = false;
  // The acceptance is logged as an operator action, tagged as coming by command.
  for (const auto& line : LogLines(rig.dir))
    audited |=
        Body(line).rfind(accepted, 0) == 0 && line.find("(via comando)") != std::string::npos;
  EXPECT_TRUE(audited);
}

}  // namespace
}  // namespace status_test
