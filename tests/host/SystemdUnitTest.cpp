/*
 * Checks the unit text SystemdUnitText writes for a ServiceDefinition, UnitExecutable reading the
 * program back from an ExecStart= line, FolderOwner, and the notify protocol through NotifyMessage
 * and SendNotify. Unit checks look for whole lines with systemd's per-directive escaping of "%"
 * and "$", and the packaged unit is compared byte for byte. Where systemd-analyze exists, systemd
 * verifies the written unit itself. Notify messages go to a datagram socket the test binds, as
 * systemd would offer one.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "host/SystemdUnit.h"

namespace pontalis {
namespace {

TEST(SystemdUnit, RunsTheExecutableAsAHardenedNotifyServiceStartedAtBoot) {
  ServiceDefinition service;
  // A path with a blank, "%", "$", quotes and a trailing backslash exercises every escape:
  // ExecStart= quotes it, doubles "%" and "$" and escapes the quotes and backslash, while
  // WorkingDirectory= doubles only "%" and adds no quotes.
  service.executable = "/opt/ponto 2/50%$x/\"Pontalis\"\\";
  const std::string unit = SystemdUnitText(service, "pontalis");
  for (const char* line : {
           "\nDescription=Pontalis\n",
           "\nAfter=network-online.target\n",
           "\nWants=network-online.target\n",
           "\nType=notify\n",
           "\nExecStart=\"/opt/ponto 2/50%%$$x/\\\"Pontalis\\\"\\\\\"\n",
           "\nWorkingDirectory=/opt/ponto 2/50%%$x\n",
           "\nUser=pontalis\n",
           "\nTimeoutStopSec=30min\n",
           "\nRestart=on-failure\n",
           "\nRestartSec=10\n",
           "\nUMask=0027\n",
           "\nNoNewPrivileges=yes\n",
           "\nProtectSystem=strict\n",
           "\nProtectHome=yes\n",
           "\nPrivateTmp=yes\n",
           "\nCapabilityBoundingSet=\n",
           "\nRestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n",
           "\nSystemCallFilter=@system-service\n",
           "\nReadWritePaths=\"/opt/ponto 2/50%%$x\"\n",
           "[Install]\nWantedBy=multi-user.target\n",
       }) {
    // Each expected line starts and ends with a newline, so a match is a whole line, not part of a
    // longer one.
    EXPECT_NE(unit.find(line), std::string::npos) << "missing " << line << " in\n" << unit;
  }
  // Without a user argument the unit runs as root and carries no User= line.
  EXPECT_EQ(SystemdUnitText(service).find("User="), std::string::npos) << "root: no User=";
}

// The service works in, and may write only to, its data folder; a program or
// data folder under a home folder keeps homes readable.
TEST(SystemdUnit, WritesOnlyToTheDataFolder) {
  // folder is what both WorkingDirectory= and ReadWritePaths= must name: the data folder without
  // its trailing slash, or the program's folder when data_directory is empty; as the cases show,
  // ProtectHome= becomes read-only when that folder is under /home or /root.
  struct Case {
    const char* executable;
    const char* data_directory;
    const char* folder;
    const char* protect_home;
  } cases[] = {
      {"/opt/pontalis/Pontalis", "/var/lib/pontalis/", "/var/lib/pontalis", "yes"},
      {"/opt/pontalis/Pontalis", "", "/opt/pontalis", "yes"},
      {"/home/ana/ponto/Pontalis", "", "/home/ana/ponto", "read-only"},
      {"/opt/pontalis/Pontalis", "/root/dados/", "/root/dados", "read-only"},
  };
  for (const auto& c : cases) {
    ServiceDefinition service;
    service.executable = c.executable;
    service.data_directory = c.data_directory;
    const std::string unit = SystemdUnitText(service, "pontalis");
    for (const std::string& line : {std::string("\nWorkingDirectory=") + c.folder + "\n",
                                    std::string("\nReadWritePaths=\"") + c.folder + "\"\n",
                                    std::string("\nProtectHome=") + c.protect_home + "\n"}) {
      EXPECT_NE(unit.find(line), std::string::npos) << c.executable << ": missing " << line;
    }
  }
}

// The .deb ships the unit that /INSTALL would write for its layout.
TEST(SystemdUnit, PackagedUnitIsTheOneTheProgramWrites) {
  ServiceDefinition service;
  service.executable = "/opt/pontalis/Pontalis";
  service.data_directory = "/var/lib/pontalis/";
  // The packaged file must equal the generated text exactly, so a change to SystemdUnitText needs
  // the packaged unit rewritten to match.
  EXPECT_EQ(ReadAll(PONTALIS_SOURCE_DIR "/packaging/Pontalis.service"),
            SystemdUnitText(service, "pontalis"));
}

// The program of an ExecStart= line, as units written by /INSTALL and by hand
// spell it.
TEST(SystemdUnit, UnitExecutableReadsTheExecStartProgram) {
  // program is UnitExecutable's expected result: quotes removed, arguments after a blank dropped,
  // leading spaces and the "-" prefix skipped, "%%", "$$" and backslash escapes undone, and
  // nullopt when ExecStart= is absent or empty.
  struct Case {
    const char* unit;
    std::optional<std::string> program;
  } cases[] = {
      {"[Service]\nExecStart=\"/opt/pontalis/Pontalis\"\n", "/opt/pontalis/Pontalis"},
      {"[Service]\nExecStart=/usr/bin/outro --flag\nUser=x\n", "/usr/bin/outro"},
      {"[Service]\n  ExecStart=-/usr/bin/outro\n", "/usr/bin/outro"},
      {"[Service]\nExecStart=\"/a b/50%%$$x/\\\"P\\\"\"\n", "/a b/50%$x/\"P\""},
      {"[Service]\nType=notify\n", std::nullopt},
      {"[Service]\nExecStart=\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(UnitExecutable(c.unit), c.program) << c.unit;

  ServiceDefinition service;
  service.executable = "/opt/ponto 2/50%$x/\"Pontalis\"\\";
  // Reading back the unit written for the hard path must give the executable unchanged, so
  // escaping and unescaping stay inverse.
  EXPECT_EQ(UnitExecutable(SystemdUnitText(service)), service.executable) << "round trip";
}

TEST(SystemdUnit, RunsAsTheOwnerOfTheProgramFolder) {
  TempDir dir;
  if (::getuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
  // Run as root, the new folder is owned by root, and FolderOwner gives "" for root as it does for
  // a missing folder.
  EXPECT_EQ(FolderOwner(dir.path().string()), "") << "owned by root";
  ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
  const std::string owner = FolderOwner(dir.path().string());
  EXPECT_TRUE(owner == "nobody" || owner == "65534") << owner;
  EXPECT_EQ(FolderOwner(dir.File("missing")), "");
}

// systemd's own check of the unit the program writes, where systemd is
// installed: the program folder holds a name with a blank and "%".
TEST(SystemdUnit, PassesSystemdAnalyzeVerify) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed";
  }
  TempDir dir;
  const std::filesystem::path folder = dir.path() / "ponto 1%";
  std::filesystem::create_directory(folder);
  const std::filesystem::path program = folder / "Pontalis";
  // Copying /bin/true gives the unit a real executable at a path holding a blank and "%".
  std::filesystem::copy_file("/bin/true", program);
  ServiceDefinition service;
  service.executable = program.string();
  const std::string unit_path = dir.File("Pontalis.service");
  {
    std::ofstream out(unit_path);
    out << SystemdUnitText(service, "daemon");
  }
  const std::string output = dir.File("verify.out");
  const int status =
      std::system(("systemd-analyze verify '" + unit_path + "' >'" + output + "' 2>&1").c_str());
  EXPECT_EQ(status, 0) << ReadAll(output) << "\n" << ReadAll(unit_path);
  EXPECT_EQ(ReadAll(output), "") << "no warnings";
}

// A datagram socket bound in a temp dir, as systemd offers it.
class NotifyListener {
 public:
  explicit NotifyListener(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // strncpy leaves the last byte of sun_path untouched, and the zeroed addr makes it the
    // terminating NUL.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~NotifyListener() { ::close(fd_); }
  bool bound() const { return bound_; }
  std::string Receive() {
    char buf[512];
    // MSG_DONTWAIT makes Receive return "" at once when no datagram is queued instead of blocking
    // the test.
    const ssize_t n = ::recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
  }

 private:
  std::string path_;
  int fd_;
  bool bound_;
};

TEST(SystemdUnit, StatusReachesTheNotifySocket) {
  TempDir dir;
  const std::string path = dir.File("notify");
  NotifyListener listener(path);
  ASSERT_TRUE(listener.bound());

  struct Case {
    ServiceStatus status;
    const char* datagram;
  } cases[] = {
      {ServiceStatus::kRunning, "READY=1\nSTATUS=Running"},
      {ServiceStatus::kPaused, "STATUS=Paused"},
      {ServiceStatus::kStopPending, "STOPPING=1\nSTATUS=Stop pending\nEXTEND_TIMEOUT_USEC=5000000"},
  };
  for (const auto& c : cases) {
    // SendNotify returns nullopt on success and otherwise the reason as text, as the next test
    // checks.
    EXPECT_EQ(SendNotify(path, NotifyMessage(c.status, 5000)), std::nullopt);
    EXPECT_EQ(listener.Receive(), c.datagram);
  }
}

TEST(SystemdUnit, UnreachableNotifySocketGivesTheReason) {
  TempDir dir;
  // A missing socket gives the system's ENOENT message; a path that is not absolute is refused
  // with its own message.
  EXPECT_EQ(SendNotify(dir.File("nobody"), "READY=1"),
            std::error_code(ENOENT, std::generic_category()).message());
  EXPECT_EQ(SendNotify("relative", "READY=1"), "invalid notify socket address");
}

}  // namespace
}  // namespace pontalis
