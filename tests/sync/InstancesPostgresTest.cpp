// Several instances on one PostgreSQL database: real Pontalis processes,
// each in a folder of its own with its own Pontalis.ini, sharing the
// database and the simulated clocks.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Simulator.h"
#include "SyncRig.h"
#include "sync/db/ClockLock.h"

extern char** environ;

namespace pontalis::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One Pontalis instance: the program, the device library and the
// connection library copied into a folder of its own (the settings, the
// log and the instance lock live beside the program).
class Instance {
 public:
  Instance(const std::string& name, const std::string& clocks, const std::string& database)
      : dir_("pontalis-instance"), name_(name), database_(database) {
    fs::copy_file(PONTALIS_EXE, dir_.path() / "Pontalis");
    if (std::string(VEXOR_LIB).size() > 0) {
      fs::copy_file(VEXOR_LIB, dir_.path() / fs::path(VEXOR_LIB).filename());
    }
    fs::copy_file(VARZO_CON_LIB, dir_.path() / fs::path(VARZO_CON_LIB).filename());
    WriteFile(dir_.path() / "Pontalis.ini",
              "INSTANCE_NAME=" + name + "\nCLOCKS=" + clocks + "\nCOLLECT_WORKERS=4\n");
  }
  ~Instance() { Kill(); }

  // Starts one cycle (--once); does not wait.
  void Start() {
    const std::string exe = (dir_.path() / "Pontalis").string();
    std::vector<std::string> args = {exe, "--once"};
    std::vector<std::string> env = {"VARZO_CONEXAO=" + database_, "PATH=/usr/bin:/bin"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir_.File("stdout");
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("posix_spawn failed");
  }
  // Waits for the cycle; its exit status (-1 when killed).
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Wait();
  }
  int RunOnce() {
    Start();
    return Wait();
  }
  std::string Log() const {
    std::ifstream in(dir_.File("Pontalis.log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Serials whose punches this instance imported.
  int CollectedClocks() const {
    const std::string log = Log();
    int n = 0;
    for (std::size_t at = log.find("Inicio da geração do movimento"); at != std::string::npos;
         at = log.find("Inicio da geração do movimento", at + 1)) {
      ++n;
    }
    return n;
  }
  const std::string& name() const { return name_; }

 private:
  TempDir dir_;
  std::string name_;
  std::string database_;
  pid_t pid_ = 0;
};

// `count` VX7100 clocks, the i-th on 127.0.0.(10+i) with serial
// 000710000000001ii and `punches` punches, all registered as in use.
struct Clocks {
  Clocks(SyncRig& rig, int count, std::size_t punches) {
    for (int i = 0; i < count; ++i) {
      vxsim::Config config;
      config.bind_address = Address(i);
      config.serial_number = Serial(i);
      config.traffic_limit = 0;
      auto& sim = sims.emplace_back(std::make_unique<vxsim::Simulator>(config));
      sim->GeneratePunches(punches);
      AddClock(rig, 1, Serial(i), Address(i), std::to_string(sim->Start()));
    }
  }
  static std::string Address(int i) { return "127.0.0." + std::to_string(10 + i); }
  static std::string Serial(int i) {
    return "000710000000001" + std::string(i < 10 ? "0" : "") + std::to_string(i);
  }
  // Sessions of one clock that overlap another of the same clock.
  static int Overlaps(const vxsim::Simulator& sim) {
    std::vector<vxsim::SessionSpan> spans = sim.Sessions();
    std::sort(spans.begin(), spans.end(),
              [](const auto& a, const auto& b) { return a.start_us < b.start_us; });
    int overlaps = 0;
    for (std::size_t i = 1; i < spans.size(); ++i) {
      const std::int64_t end = spans[i - 1].end_us == 0 ? INT64_MAX : spans[i - 1].end_us;
      if (spans[i].start_us < end) ++overlaps;
    }
    return overlaps;
  }
  std::vector<std::unique_ptr<vxsim::Simulator>> sims;
};

// A PIS of ten given digits and its check digit.
std::string Pis(const std::string& ten) {
  static const int kWeights[10] = {3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  int sum = 0;
  for (int i = 0; i < 10; ++i) sum += (ten[i] - '0') * kWeights[i];
  const int digit = 11 - sum % 11;
  return ten + std::to_string(digit >= 10 ? 0 : digit);
}

// One employee per queue row, on the first `rows` clocks.
void QueueRows(SyncRig& rig, int rows) {
  for (int i = 0; i < rows; ++i) {
    const std::string cod = std::to_string(i + 1);
    rig.Sql("INSERT INTO FUNCIONARIO (COD_FUNC, NOME, PIS, CPF, CODIGO_BARRAS) VALUES (" + cod +
            ", 'FUNCIONARIO " + cod + "', '" + Pis("120345" + std::to_string(6000 + i)) +
            "', '123.456.789-09', '0000000" + std::to_string(i % 10) + "')");
    rig.Sql("INSERT INTO REP_FUNCIONARIO (COD_FUNC, ENDERECO_IP, ACAO) VALUES (" + cod + ", '" +
            Clocks::Address(i) + "', 'I')");
  }
}

class Instances : public testing::Test {
 protected:
  Instances() {
    EmptyTables(database_);
    AddModels(rig_);
  }
  std::string database_ = SharedPostgres().AdoConnectionString();
  SyncRig rig_{database_};
};

TEST(ClockLocksPostgres, OneHolderPerClockNamedByItsInstance) {
  const std::string odbc = SharedPostgres().OdbcConnectionString();
  db::ClockLocks um(db::Dialect::PostgreSql, odbc, "um", 30, 10);
  db::ClockLocks dois(db::Dialect::PostgreSql, odbc, "dois", 30, 10);
  ASSERT_TRUE(um.Shared());
  db::ClockLockTry first = um.Try("00071000000000001");
  ASSERT_TRUE(first.lease);
  db::ClockLockTry refused = dois.Try("00071000000000001");
  EXPECT_FALSE(refused.lease);
  EXPECT_EQ(refused.holder, "um");
  EXPECT_TRUE(dois.Try("00071000000000002").lease) << "another clock is free";
  first.lease.reset();
  EXPECT_TRUE(dois.Try("00071000000000001").lease) << "released right after";
  {
    // A session that ends takes its locks with it.
    auto gone = std::make_unique<db::ClockLocks>(db::Dialect::PostgreSql, odbc, "tres", 30, 10);
    db::ClockLockTry held = gone->Try("00071000000000003");
    ASSERT_TRUE(held.lease);
    EXPECT_FALSE(um.Try("00071000000000003").lease);
    held.lease.reset();
    gone.reset();
  }
  EXPECT_TRUE(um.Try("00071000000000003").lease);

  // Many clocks at once on a few sessions, each lock still exclusive.
  db::ClockLocks many(db::Dialect::PostgreSql, odbc, "muitos", 30, 10);
  std::vector<std::unique_ptr<db::ClockLease>> leases;
  for (int i = 10; i < 30; ++i) {
    leases.push_back(many.Try("000710000000000" + std::to_string(i)).lease);
    ASSERT_TRUE(leases.back()) << i;
  }
  EXPECT_LE(many.OpenSessions(), db::ClockLocks::kDefaultSessions);
  for (int i = 10; i < 30; ++i) {
    EXPECT_EQ(dois.Try("000710000000000" + std::to_string(i)).holder, "muitos") << i;
  }
  leases.clear();
  EXPECT_TRUE(dois.Try("00071000000000017").lease) << "released one by one on a shared session";
}

TEST_F(Instances, ThreeInstancesShareTwentyClocksWithoutDoubleWork) {
  Clocks clocks(rig_, 20, 2000);
  QueueRows(rig_, 10);
  std::vector<std::unique_ptr<Instance>> instances;
  for (const char* name : {"central", "filial-a", "filial-b"}) {
    instances.push_back(std::make_unique<Instance>(name, "*", database_));
  }
  // Three rounds of three cycles at the same moment.
  for (int round = 0; round < 3; ++round) {
    for (auto& instance : instances) instance->Start();
    for (auto& instance : instances) instance->Wait();
  }

  EXPECT_EQ(rig_.Count("REP_MOVIMENTACAO"), 20 * 2000);
  EXPECT_EQ(rig_.Count("REP_FUNCIONARIO"), 0);
  const db::ResultSet per_clock = rig_.Sql(
      "SELECT NUMERO_SERIE, COUNT(*), COUNT(DISTINCT NSR) FROM REP_MOVIMENTACAO "
      "GROUP BY NUMERO_SERIE");
  EXPECT_EQ(per_clock.rows.size(), 20u);
  for (const auto& row : per_clock.rows) {
    EXPECT_EQ(row[1].AsInteger(), 2000) << row[0].AsString();
    EXPECT_EQ(row[2].AsInteger(), 2000) << row[0].AsString();
  }
  for (int i = 0; i < 20; ++i) {
    const vxsim::Simulator& sim = *clocks.sims[i];
    EXPECT_EQ(sim.Registrations(), i < 10 ? 1u : 0u) << Clocks::Serial(i);
    EXPECT_EQ(Clocks::Overlaps(sim), 0) << Clocks::Serial(i);
  }
  // The work was shared, not taken by whoever came first.
  int collecting = 0;
  for (auto& instance : instances) collecting += instance->CollectedClocks() > 0 ? 1 : 0;
  EXPECT_GE(collecting, 2);
  // Every instance names itself at start.
  for (auto& instance : instances) {
    EXPECT_NE(instance->Log().find("Instância " + instance->name() + " iniciada; CLOCKS=*"),
              std::string::npos);
  }
}

TEST_F(Instances, KilledInstancesClocksAreCollectedByAnotherNextCycle) {
  Clocks clocks(rig_, 2, 2000);
  // Slow replies: the collection lasts long enough to be cut.
  for (auto& sim : clocks.sims) sim->SetReplyDelay(10ms);
  Instance victim("vitima", "*", database_);
  Instance heir("herdeira", "*", database_);
  victim.Start();
  // Killed while a session to a clock is open.
  const auto until = std::chrono::steady_clock::now() + 30s;
  bool mid_collection = false;
  while (!mid_collection && std::chrono::steady_clock::now() < until) {
    for (auto& sim : clocks.sims) {
      for (const auto& span : sim->Sessions()) mid_collection |= span.end_us == 0;
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(mid_collection);
  std::this_thread::sleep_for(50ms);
  victim.Kill();
  ASSERT_LT(rig_.Count("REP_MOVIMENTACAO"), 2 * 2000) << "killed before it was done";
  for (auto& sim : clocks.sims) sim->SetReplyDelay(0ms);

  // The server notices the dead session at once (its socket closed); the
  // heir's next cycle collects both clocks whole.
  EXPECT_EQ(heir.RunOnce(), 0) << heir.Log();
  EXPECT_EQ(rig_.Count("REP_MOVIMENTACAO"), 2 * 2000);
  const db::ResultSet distinct =
      rig_.Sql("SELECT COUNT(*) FROM (SELECT DISTINCT NUMERO_SERIE, NSR FROM REP_MOVIMENTACAO) d");
  EXPECT_EQ(distinct.rows.at(0).at(0).AsInteger(), 2 * 2000);
  EXPECT_EQ(heir.Log().find("coletado por outra instância"), std::string::npos) << heir.Log();
}

TEST_F(Instances, InstanceLimitedToARangeNeverTouchesOtherClocks) {
  Clocks clocks(rig_, 6, 20);
  QueueRows(rig_, 6);
  // 127.0.0.12/31: the clocks at .12 and .13 (the third and fourth), and
  // one more by serial.
  // A malformed entry is told once at start and widens nothing.
  Instance branch("filial", "127.0.0.12/31, " + Clocks::Serial(5) + ", 127.0.0/8", database_);
  EXPECT_EQ(branch.RunOnce(), 0) << branch.Log();
  const std::string log = branch.Log();
  const std::string told =
      "Erro : Configuração: CLOCKS: \"127.0.0/8\" não é uma faixa IPv4 (CIDR) nem um número de "
      "série; ignorado";
  const std::size_t at = log.find(told);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(told, at + 1), std::string::npos) << "once";
  for (int i = 0; i < 6; ++i) {
    const bool ours = i == 2 || i == 3 || i == 5;
    EXPECT_EQ(clocks.sims[i]->Sessions().empty(), !ours) << Clocks::Serial(i);
    EXPECT_EQ(clocks.sims[i]->Registrations(), ours ? 1u : 0u) << Clocks::Serial(i);
    EXPECT_EQ(rig_.NsrsOf(Clocks::Serial(i)).size(), ours ? 20u : 0u) << Clocks::Serial(i);
  }
  // The other clocks' queue rows stay for their own instance.
  EXPECT_EQ(rig_.Count("REP_FUNCIONARIO"), 3);
}

TEST(ClockLockStatements, SqlServerTakesASessionApplockWithoutWaiting) {
  const auto sql = db::ClockLockStatements(db::Dialect::SqlServer);
  ASSERT_TRUE(sql);
  EXPECT_NE(sql->take.find("EXEC @got = sp_getapplock @Resource = :Resource, @LockMode = "
                           "'Exclusive', @LockOwner = 'Session', @LockTimeout = 0"),
            std::string::npos);
  EXPECT_NE(sql->release.find("sp_releaseapplock @Resource = :Resource, @LockOwner = 'Session'"),
            std::string::npos);
  EXPECT_EQ(db::ClockLockResource(" 00071000000000001 "), "Pontalis:00071000000000001");
  EXPECT_FALSE(db::ClockLockStatements(db::Dialect::Sqlite));
  // The key's high half is the fixed prefix; the low half differs by serial.
  const auto key = static_cast<std::uint64_t>(db::ClockLockKey("00071000000000001"));
  EXPECT_EQ(key >> 32, db::kClockLockPrefix);
  EXPECT_NE(db::ClockLockKey("00071000000000001"), db::ClockLockKey("00071000000000002"));
}

}  // namespace
}  // namespace pontalis::test
