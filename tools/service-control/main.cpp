// service-control pause|continue|stop|interrogate NAME
// Sends one control request to a service through the Service Control
// Manager and prints the state the service reports back. Exit status 0 when
// the manager delivered the request, 1 otherwise, 2 for a bad command line.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

struct Control {
  const char* word;
  DWORD code;
  DWORD access;
};

constexpr Control kControls[] = {
    {"pause", SERVICE_CONTROL_PAUSE, SERVICE_PAUSE_CONTINUE},
    {"continue", SERVICE_CONTROL_CONTINUE, SERVICE_PAUSE_CONTINUE},
    {"stop", SERVICE_CONTROL_STOP, SERVICE_STOP},
    {"interrogate", SERVICE_CONTROL_INTERROGATE, SERVICE_INTERROGATE},
};

int Fail(const char* step) {
  std::fprintf(stderr, "service-control: %s failed with error %lu\n", step, ::GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const Control* control = nullptr;
  for (const Control& c : kControls) {
    if (argc == 3 && std::strcmp(argv[1], c.word) == 0) control = &c;
  }
  if (control == nullptr) {
    std::fprintf(stderr, "usage: service-control pause|continue|stop|interrogate NAME\n");
    return 2;
  }
  SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return Fail("OpenSCManager");
  SC_HANDLE service = ::OpenServiceA(manager, argv[2], control->access);
  if (service == nullptr) {
    const int rc = Fail("OpenService");
    ::CloseServiceHandle(manager);
    return rc;
  }
  SERVICE_STATUS status{};
  const BOOL sent = ::ControlService(service, control->code, &status);
  const int rc = sent ? 0 : Fail("ControlService");
  if (sent) std::printf("state %lu\n", status.dwCurrentState);
  ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  return rc;
}
