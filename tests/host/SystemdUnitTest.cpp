#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "TempDir.h"
#include "host/SystemdUnit.h"

namespace pontalis {
namespace {

TEST(SystemdUnit, RunsTheExecutableAsANotifyServiceStartedAtBoot) {
  ServiceDefinition service;
  service.executable = "/opt/ponto 2/50%$x/\"Pontalis\"\\";
  const std::string unit = SystemdUnitText(service);
  EXPECT_NE(unit.find("\nDescription=Pontalis\n"), std::string::npos);
  EXPECT_NE(unit.find("\nType=notify\n"), std::string::npos);
  EXPECT_NE(unit.find("\nExecStart=\"/opt/ponto 2/50%%$$x/\\\"Pontalis\\\"\\\\\"\n"),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("\nTimeoutStopSec=30min\n"), std::string::npos);
  EXPECT_NE(unit.find("[Install]\nWantedBy=multi-user.target\n"), std::string::npos);
}

// A datagram socket bound in a temp dir, as systemd offers it.
class NotifyListener {
 public:
  explicit NotifyListener(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~NotifyListener() { ::close(fd_); }
  bool bound() const { return bound_; }
  std::string Receive() {
    char buf[512];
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
    EXPECT_EQ(SendNotify(path, NotifyMessage(c.status, 5000)), std::nullopt);
    EXPECT_EQ(listener.Receive(), c.datagram);
  }
}

TEST(SystemdUnit, UnreachableNotifySocketGivesTheReason) {
  TempDir dir;
  EXPECT_EQ(SendNotify(dir.File("nobody"), "READY=1"),
            std::error_code(ENOENT, std::generic_category()).message());
  EXPECT_EQ(SendNotify("relative", "READY=1"), "invalid notify socket address");
}

}  // namespace
}  // namespace pontalis
