#include "host/ServiceApplication.h"

#include <exception>
#include <thread>

namespace pontalis {
namespace {

int InstallOrUninstall(bool install, bool silent, TPontalis& pontalis, ServiceManager& manager,
                       const ServiceDefinition& service) {
  std::optional<std::string> failure;
  try {
    failure = install ? manager.Install(service) : manager.Uninstall(service);
    if (!failure) {
      if (install) {
        pontalis.ServiceAfterInstall();
      } else {
        pontalis.ServiceAfterUninstall();
      }
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!silent) {
    const char* verb = install ? "install" : "uninstall";
    manager.ShowMessage(failure ? "Service \"" + service.name + "\" failed to " + verb +
                                      " with error: \"" + *failure + "\""
                                : std::string("Service ") + verb + "ed successfully");
  }
  return failure ? 1 : 0;
}

}  // namespace

int RunServiceApplication(const CommandLine& cmd, TPontalis& pontalis, ServiceManager& manager,
                          const ServiceDefinition& service) {
  if (cmd.install || cmd.uninstall) {
    return InstallOrUninstall(cmd.install, cmd.silent, pontalis, manager, service);
  }
  if (cmd.once) {
    pontalis.Timer1Timer();
    return 0;
  }

  ServiceThread service_thread(pontalis, manager, service.name);
  std::thread dispatcher([&] {
    try {
      manager.Dispatch(service_thread);
    } catch (const std::exception& e) {
      manager.LogEvent(service.name, e.what());
    }
    pontalis.Timer1.Quit();  // tells the main loop to end
  });
  while (pontalis.Timer1.WaitForTick()) pontalis.Timer1Timer();
  dispatcher.join();
  return 0;
}

}  // namespace pontalis
