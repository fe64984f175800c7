// Who may act on the real program, as an attacker on the same machine would
// try: a second, unprivileged account made by the test; imports by content;
// and two installs on one machine, one holding the other's port.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "ServiceRig.h"
#include "host/InstanceLock.h"

namespace status_test {
namespace {

constexpr const char* kSerial = "00071000000000001";
constexpr const char* kAskAdmin = "execute como administrador ou como o usuário do serviço";

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An account of its own for the test, removed with it.
class TestAccount {
 public:
  TestAccount() {
    std::random_device rd;
    name_ = "ptx" + std::to_string(rd() % 1000000);
    created_ = Shell("useradd -M -r -s /usr/sbin/nologin " + name_ + " 2>/dev/null") == 0;
    if (const passwd* pw = ::getpwnam(name_.c_str())) {
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
  }
  ~TestAccount() {
    if (created_) Shell("userdel " + name_ + " 2>/dev/null");
  }
  bool Created() const { return created_ && uid_ != 0; }
  const std::string& Name() const { return name_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }
  // `command` run as this account, through a shell.
  std::string As(const std::string& command) const {
    return "setpriv --reuid=" + std::to_string(uid_) + " --regid=" + std::to_string(gid_) +
           " --clear-groups -- sh -c '" + command + "'";
  }
  // The program run as this account.
  ProgramOptions Options() const {
    ProgramOptions options;
    options.prefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
                      "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
    return options;
  }

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool created_ = false;
};

std::string Punches(long long first, long long last) {
  std::string text;
  char line[64];
  for (long long n = first; n <= last; ++n) {
    std::snprintf(line, sizeof line, "%09lld|3|20062024|%02lld%02lld|012345678901\r\n", n,
                  (n / 60) % 24, n % 60);
    text += line;
  }
  return text;
}

std::string Stderr(const ServiceRig& rig) { return ReadAll(rig.dir.File("stderr")); }

// Everything a second account tries, as root runs the service with the
// unit's UMask=0027: it reads no file of the install, every command says to
// run as an administrator (4) and sends nothing, and every route refuses it.
// The operator (root) does all of it.
TEST(OperatorAccess, AnotherAccountCanNeitherActNorRead) {
  TestAccount other;
  if (!other.Created()) GTEST_SKIP() << "no useradd";
  ServiceRig rig;
  vxsim::Simulator& clock = rig.AddSimulator(kSerial);
  clock.GeneratePunches(3);
  rig.AddClock(1, kSerial, "127.0.0.1", clock.Port());
  fs::permissions(rig.dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  const mode_t saved = ::umask(027);
  rig.StartService({"--interval", "0.5"});
  ::umask(saved);
  ASSERT_TRUE(rig.WaitForEndpoint());
  ASSERT_TRUE(rig.WaitForCycles(1));
  rig.Sql("DELETE FROM REP_MOVIMENTACAO");
  rig.StopService();
  rig.StartService({"--interval", "3600"});
  ASSERT_TRUE(rig.WaitForEndpoint());
  const size_t cycles = rig.CompletedCycles();

  for (const char* file : {"Pontalis.token", "Pontalis.log", "Pontalis.status.json"}) {
    ASSERT_TRUE(fs::exists(rig.dir.File(file))) << file;
    EXPECT_NE(Shell(other.As("cat " + rig.dir.File(file) + " >/dev/null 2>&1")), 0) << file;
    EXPECT_EQ(Shell("cat " + rig.dir.File(file) + " >/dev/null"), 0) << file;
  }

  const std::string afd = "/tmp/" + other.Name() + "-forged.txt";
  std::ofstream(afd) << Punches(1, 2);
  ::chmod(afd.c_str(), 0644);
  struct Command {
    std::vector<std::string> args;
    int operator_status;
  };
  const Command commands[] = {
      {{"--status"}, 0},
      {{"--collect-now"}, 0},
      {{"--page"}, 0},
      {{"--sync-time", kSerial}, 0},
      {{"--import-afd", afd, "--serial", kSerial}, 0},
  };
  for (const Command& c : commands) {
    std::string out;
    EXPECT_EQ(rig.Command(c.args, &out, kWaitLimit, other.Options()), 4) << c.args[0] << out;
    EXPECT_NE(Stderr(rig).find(kAskAdmin), std::string::npos) << c.args[0];
  }
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);
  EXPECT_EQ(rig.CompletedCycles(), cycles);

  // Straight at the endpoint, as that account: nothing but the open routes.
  const std::string base = "http://127.0.0.1:" + std::to_string(rig.endpoint_port);
  struct Route {
    const char* curl;  // method, headers and body
    const char* path;
    int status;
  };
  const Route routes[] = {
      {"", "/api/status", 401},
      {"-X POST -d {}", "/api/collect", 401},
      {"-X POST -d {}", "/api/sync-time", 401},
      {"-X POST -d {}", "/api/login-code", 401},
      {"-X POST --data-binary @/dev/null", "/api/import-afd", 401},
      {"-H \"Cookie: pontalis_sessao=forged\"", "/api/status", 401},
      {"-H \"Authorization: Bearer forged\"", "/api/status", 401},
      {"-X POST -d token=forged", "/login", 401},
      {"", "/login?code=forged", 401},
      {"", "/healthz", 200},
      {"", "/metrics", 200},
  };
  for (const Route& r : routes) {
    const std::string command =
        other.As("curl -s -o /dev/null -w %{http_code} " + std::string(r.curl) + " " + base +
                 r.path + " > /tmp/" + other.Name() + "-code");
    Shell(command);
    EXPECT_EQ(ReadAll("/tmp/" + other.Name() + "-code"), std::to_string(r.status)) << r.path;
  }
  Shell(other.As("curl -s -X POST --data-binary @" + afd + " \"" + base +
                 "/api/import-afd?serial=" + kSerial + "\" >/dev/null"));
  fs::remove("/tmp/" + other.Name() + "-code");
  fs::remove(afd);
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);
  EXPECT_EQ(rig.CompletedCycles(), cycles);

  // The operator.
  for (const Command& c : commands) {
    if (c.args[0] == "--import-afd") continue;
    std::string out;
    EXPECT_EQ(rig.Command(c.args, &out), c.operator_status) << c.args[0] << out;
  }
  ASSERT_TRUE(rig.WaitForCycles(cycles + 1));
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 3);
}

// The command reads the file with the operator's rights, relative to where
// it runs, and sends its bytes: a file the service's account cannot read is
// imported all the same, and 100 MB go through the endpoint.
TEST(OperatorAccess, ImportsByContent) {
  TestAccount service_account;
  if (!service_account.Created()) GTEST_SKIP() << "no useradd";
  ServiceRig rig;
  vxsim::Simulator& clock = rig.AddSimulator(kSerial);
  rig.AddClock(1, kSerial, "127.0.0.1", clock.Port());
  InstallProgram(rig.dir);
  Shell("chown -R " + service_account.Name() + " " + rig.dir.path().string());
  {
    ProgramOptions options = service_account.Options();
    options.env = rig.Env();
    options.stdout_path = rig.dir.File("service.out");
    rig.service =
        std::make_unique<Program>(rig.dir, std::vector<std::string>{"--interval", "3600"}, options);
  }
  ASSERT_TRUE(rig.WaitForEndpoint());
  struct stat token {};
  ASSERT_EQ(::stat(rig.dir.File("Pontalis.token").c_str(), &token), 0);
  EXPECT_EQ(token.st_uid, service_account.Uid()) << "owned by the service's account";
  EXPECT_EQ(token.st_mode & 0777, 0600u);

  // The operator's own folder, closed to the service's account.
  TempDir mine;
  fs::permissions(mine.path(), fs::perms::owner_all);
  fs::create_directory(mine.path() / "sub");
  std::ofstream(mine.File("sub/first.txt"), std::ios::binary) << Punches(1, 3);
  ::chmod(mine.File("sub/first.txt").c_str(), 0600);
  ProgramOptions in_mine;
  in_mine.cwd = mine.path().string();
  std::string out;
  EXPECT_EQ(rig.Command({"--import-afd", "sub/first.txt", "--serial", kSerial}, &out, kWaitLimit,
                        in_mine),
            0)
      << out << Stderr(rig) << ReadAll(rig.dir.File("Pontalis.log"));
  EXPECT_NE(out.find("file: first.txt\n"), std::string::npos) << out;
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 3);

  // A later period: NSRs 4 to 6 would never be collected. Nothing is stored
  // unless the operator accepts it.
  std::ofstream(mine.File("late.txt"), std::ios::binary) << Punches(7, 8);
  EXPECT_EQ(rig.Command({"--import-afd", mine.File("late.txt"), "--serial", kSerial}, &out), 1);
  EXPECT_NE(out.find("4 a 6"), std::string::npos) << out;
  EXPECT_NE(out.find("--accept-gaps"), std::string::npos) << out;
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 3);
  EXPECT_EQ(
      rig.Command({"--import-afd", mine.File("late.txt"), "--serial", kSerial, "--accept-gaps"},
                  &out),
      0)
      << out;
  EXPECT_NE(out.find("4 a 6"), std::string::npos) << out;
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 5);

  // 100 MB: about 2.6 million punches after the stored ones.
  const std::string big = mine.File("big.txt");
  {
    std::ofstream file(big, std::ios::binary);
    const long long lines = 100LL * 1024 * 1024 / 40;
    for (long long first = 9; first < 9 + lines; first += 100000)
      file << Punches(first, std::min(first + 99999, 8 + lines));
  }
  ASSERT_GE(fs::file_size(big), 100u * 1024 * 1024);
  EXPECT_EQ(rig.Command({"--import-afd", big, "--serial", kSerial}, &out, 280s), 0)
      << out << Stderr(rig);
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 5 + static_cast<long long>(fs::file_size(big) / 40));
  for (const auto& entry : fs::directory_iterator(rig.dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("Pontalis.import.", 0), std::string::npos)
        << "the upload stays";
}

// Two installs: the second's port is held by the first. Each command of the
// second refuses the first install and acts on nothing; its log names the
// taken address; --status shows its own saved status.
TEST(OperatorAccess, CommandsRefuseAnotherInstallOnTheirPort) {
  ServiceRig first;
  ServiceRig second;
  second.endpoint_port = first.endpoint_port;
  vxsim::Simulator& clock = second.AddSimulator(kSerial);
  second.AddClock(1, kSerial, "127.0.0.1", clock.Port());
  first.AddClock(1, kSerial, "127.0.0.1", clock.Port());
  first.StartService({"--interval", "3600"});
  ASSERT_TRUE(first.WaitForEndpoint());
  second.StartService({"--interval", "1"});
  ASSERT_TRUE(second.WaitForCycles(1));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(second.dir.File("Pontalis.status.json")); }));

  std::ofstream(second.dir.File("a.txt")) << Punches(1, 2);
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{"--collect-now"}},
      {{"--page"}},
      {{"--sync-time", kSerial}},
      {{"--import-afd", second.dir.File("a.txt"), "--serial", kSerial}},
      {{"--status"}},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(second.Command(c.args, &out), 1) << c.args[0] << out;
    EXPECT_NE(Stderr(second).find("pertence a outra instalação do Pontalis"), std::string::npos)
        << c.args[0] << Stderr(second);
    if (c.args[0] == "--status") {
      EXPECT_NE(out.find(kSerial), std::string::npos) << "its own saved status: " << out;
      EXPECT_NE(Stderr(second).find("fora do ar"), std::string::npos);
    }
  }
  EXPECT_EQ(first.Count("REP_MOVIMENTACAO"), 0);
  EXPECT_EQ(first.CompletedCycles(), 0u);
  const std::string port = std::to_string(first.endpoint_port);
  const std::string taken =
      "Erro : Painel de situação não iniciado: cannot listen on 127.0.0.1:" + port +
      " (endereço em uso: 127.0.0.1:" + port + " já está ocupado por outro programa)";
  EXPECT_TRUE(WaitFor([&] { return Count(LogLines(second.dir), taken) > 0; }, 60s))
      << ReadAll(second.dir.File("Pontalis.log"));
}

// Another copy holds the instance lock and no endpoint answers (a command
// run on its own, importing): a second import says so and ends with 3.
TEST(OperatorAccess, SecondImportWhileAnotherCopyHoldsTheLock) {
  ServiceRig rig;
  vxsim::Simulator& clock = rig.AddSimulator(kSerial);
  rig.AddClock(1, kSerial, "127.0.0.1", clock.Port());
  std::ofstream(rig.dir.File("a.txt")) << Punches(1, 2);
  pontalis::InstanceLock held(rig.dir.File("Pontalis.lock"));
  ASSERT_TRUE(held.Held());
  std::string out;
  EXPECT_EQ(rig.Command({"--import-afd", rig.dir.File("a.txt"), "--serial", kSerial}, &out), 3);
  EXPECT_NE(
      Stderr(rig).find("another Pontalis is running (pid " + std::to_string(::getpid()) + ")"),
      std::string::npos)
      << Stderr(rig);
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);
}

}  // namespace
}  // namespace status_test
