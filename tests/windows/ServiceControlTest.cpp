// The real Pontalis program under the system's Service Control Manager:
// registration data, start, pause, continue, stop and removal, with the log
// lines of each step. The service name is fixed, so these tests must not run
// beside another copy of themselves.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "platform/AnsiText.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// CloseServiceHandle as a deleter lets ScHandle own manager and service handles; an empty ScHandle
// tests false, which is how a failed open is seen.
struct ScCloser {
  void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ScCloser>;

// The search resumes one past each hit, so overlapping hits count: "aa" in "aaa" gives 2.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class ServiceControl : public ::testing::Test {
 protected:
  // The program and its DLL are copied to a fresh folder so the registered path points there and
  // the program's log is read from beside it; any service of the same name left by an earlier run
  // is then removed.
  void SetUp() override {
    fs::copy_file(PONTALIS_EXE, dir_.path() / "Pontalis.exe");
    fs::copy_file(VEXOR_DLL, dir_.path() / "Vexor7100.dll");
    exe_ = dir_.path() / "Pontalis.exe";
    // Full manager access is needed to create, query and delete services, so these tests need
    // administrator rights.
    manager_.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(manager_) << GetLastError();
    RemoveLeftover();
  }
  void TearDown() override { RemoveLeftover(); }

  // Runs Pontalis.exe with the arguments and returns its exit code.
  DWORD Run(const std::wstring& args) {
    // The executable path is quoted so a folder name with spaces stays one argument.
    std::wstring command = L"\"" + exe_.wstring() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
      ADD_FAILURE() << "CreateProcess: " << GetLastError();
      // ~0u matches none of the expected exit codes 0, 1 or 2, so a failed launch cannot pass.
      return ~0u;
    }
    DWORD code = ~0u;
    // A program still running after 30 s is killed and reported, and ~0u is returned.
    if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(pi.hProcess, &code);
    } else {
      ADD_FAILURE() << "Pontalis.exe did not end";
      TerminateProcess(pi.hProcess, 1);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }

  ScHandle Open() {
    return ScHandle(OpenServiceW(manager_.get(), L"Pontalis", SERVICE_ALL_ACCESS));
  }

  // Waits until the service reports `state`; returns the last status seen.
  SERVICE_STATUS WaitFor(SC_HANDLE service, DWORD state) {
    // Polls every 50 ms for up to 20 s and also stops when QueryServiceStatus fails; callers must
    // check dwCurrentState, since a timeout returns whatever state was last seen.
    SERVICE_STATUS st{};
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (QueryServiceStatus(service, &st) && st.dwCurrentState != state &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    return st;
  }

  std::string Log() const { return test::ReadBytes(dir_.path() / "Pontalis.log"); }
  // The program writes "<kind> : <text>" with CRLF in the ANSI code page, so the expected text
  // goes through the same conversion.
  static std::string Line(const char* kind, const char* utf8) {
    return std::string(kind) + " : " + ToAnsiCodePage(utf8) + "\r\n";
  }

  void RemoveLeftover() {
    ScHandle service = Open();
    if (!service) return;
    SERVICE_STATUS st{};
    // Results are ignored: a stopped service refuses the stop control and WaitFor then returns at
    // once, and deletion is still attempted.
    ControlService(service.get(), SERVICE_CONTROL_STOP, &st);
    WaitFor(service.get(), SERVICE_STOPPED);
    DeleteService(service.get());
  }

  test::TempDir dir_;
  fs::path exe_;
  ScHandle manager_;
};

TEST_F(ServiceControl, InstallRegistersTheServiceDataAndUninstallRemovesIt) {
  // Options are given with "-" or "/" and in either case across these tests, and each spelling
  // must be accepted.
  ASSERT_EQ(Run(L"-install /silent"), 0u);
  EXPECT_NE(Log().find(Line("Info", "Servi\xC3\xA7o instalado")), std::string::npos) << Log();

  ScHandle service = Open();
  ASSERT_TRUE(service) << GetLastError();
  DWORD needed = 0;
  QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  std::vector<unsigned char> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  ASSERT_TRUE(QueryServiceConfigW(service.get(), config, needed, &needed)) << GetLastError();
  EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(config->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(std::wstring(config->lpDisplayName), L"Pontalis");
  // The binary path is registered with quotes around the executable.
  EXPECT_EQ(fs::path(config->lpBinaryPathName), fs::path(L"\"" + exe_.wstring() + L"\""));
  EXPECT_TRUE(config->lpDependencies == nullptr || config->lpDependencies[0] == L'\0');
  service.reset();

  // A second registration fails, and says so only through its exit code.
  EXPECT_EQ(Run(L"/INSTALL /SILENT"), 1u);
  // The failed second registration adds no second "instalado" line to the log.
  EXPECT_EQ(Count(Log(), "instalado"), 1u) << Log();

  ASSERT_EQ(Run(L"/UNINSTALL -SILENT"), 0u);
  EXPECT_NE(Log().find(Line("Info", "Servi\xC3\xA7o desinstalado.")), std::string::npos) << Log();
  EXPECT_FALSE(Open());
  // With nothing left to remove, a second uninstall exits 1.
  EXPECT_EQ(Run(L"-UNINSTALL -SILENT"), 1u);
}

// The name registered for another program is that install's: /INSTALL
// changes nothing and exits 2.
TEST_F(ServiceControl, InstallKeepsTheRegistrationOfAnotherProgram) {
  const std::wstring other = L"\"C:\\Outro\\Pontalis.exe\"";
  // Registers the name with another binary path and demand start, so the test can see that install
  // leaves both alone.
  ScHandle created(CreateServiceW(manager_.get(), L"Pontalis", L"Pontalis", SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_NORMAL, other.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  ASSERT_TRUE(created) << GetLastError();
  created.reset();

  EXPECT_EQ(Run(L"/INSTALL /SILENT"), 2u);
  // The log names the other program's path.
  EXPECT_NE(Log().find("C:\\Outro\\Pontalis.exe"), std::string::npos) << Log();
  ScHandle service = Open();
  ASSERT_TRUE(service);
  DWORD needed = 0;
  QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  std::vector<unsigned char> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  ASSERT_TRUE(QueryServiceConfigW(service.get(), config, needed, &needed)) << GetLastError();
  EXPECT_EQ(std::wstring(config->lpBinaryPathName), other) << "unchanged";
  EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_DEMAND_START));
}

TEST_F(ServiceControl, StartPauseContinueAndStopThroughTheManager) {
  ASSERT_EQ(Run(L"/INSTALL /SILENT"), 0u);
  ScHandle service = Open();
  ASSERT_TRUE(service);

  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
  SERVICE_STATUS st = WaitFor(service.get(), SERVICE_RUNNING);
  ASSERT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  // The running service must accept stop, pause and continue, and shutdown, and report a wait hint
  // of 5000 ms.
  EXPECT_EQ(st.dwControlsAccepted,
            static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE |
                               SERVICE_ACCEPT_SHUTDOWN));
  EXPECT_EQ(st.dwWaitHint, 5000u);

  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_PAUSE, &st)) << GetLastError();
  EXPECT_EQ(WaitFor(service.get(), SERVICE_PAUSED).dwCurrentState,
            static_cast<DWORD>(SERVICE_PAUSED));
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_CONTINUE, &st)) << GetLastError();
  EXPECT_EQ(WaitFor(service.get(), SERVICE_RUNNING).dwCurrentState,
            static_cast<DWORD>(SERVICE_RUNNING));

  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &st)) << GetLastError();
  EXPECT_EQ(WaitFor(service.get(), SERVICE_STOPPED).dwCurrentState,
            static_cast<DWORD>(SERVICE_STOPPED));

  const std::string log = Log();
  // Each step is logged exactly once; the continue line uses the lowercase "info" kind.
  EXPECT_EQ(Count(log, Line("Info", "Servi\xC3\xA7o Executado, Timer Ligado!")), 1u) << log;
  EXPECT_EQ(Count(log, Line("Info", "Servi\xC3\xA7o Pausado")), 1u) << log;
  EXPECT_EQ(Count(log, Line("info", "Servi\xC3\xA7o reiniciado")), 1u) << log;
  // The pause line must come before the continue line.
  EXPECT_LT(log.find("Pausado"), log.find("reiniciado"));
}

TEST_F(ServiceControl, WithoutTheManagerTheProgramEndsInsteadOfHanging) {
  // Started from a console, the program cannot connect to the manager: it
  // writes that to the event log and ends with a failure, since no service ran.
  EXPECT_EQ(Run(L""), 1u);
}

}  // namespace
}  // namespace pontalis
