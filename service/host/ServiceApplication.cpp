#include "host/ServiceApplication.h"

#include <exception>
#include <iostream>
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
                                : std::string("Service ") + verb + "ed successfully",
                        failure.has_value());
  }
  return failure ? kExitFailed : kExitOk;
}

}  // namespace

bool TakesInstanceLock(Action action) {
  return action == Action::kService || action == Action::kOnce;
}

std::string OnceFailureLine(const CycleOutcome& outcome, const std::string& log_path) {
  return "Pontalis: " + outcome.FailureSummary() + " (detalhes em " + log_path + ")";
}

int RunServiceApplication(const CommandLine& cmd, TPontalis& pontalis, ServiceManager& manager,
                          const ServiceDefinition& service, const std::string& log_path,
                          const OperatorHooks& hooks) {
  switch (cmd.action()) {
    case Action::kInstall:
    case Action::kUninstall:
      return InstallOrUninstall(cmd.install, cmd.silent, pontalis, manager, service);
    case Action::kOnce: {
      const CycleOutcome outcome = pontalis.Timer1Timer();
      if (outcome.Succeeded()) return kExitOk;
      std::cerr << OnceFailureLine(outcome, log_path) << std::endl;
      return kExitFailed;
    }
    case Action::kStatus:
    case Action::kCollectNow:
    case Action::kImportAfd:
    case Action::kSyncTime:
    case Action::kTrustClock:
      if (hooks.command) return hooks.command(cmd);
      std::cerr << "Pontalis: this command is not available yet" << std::endl;
      return kExitUsage;
    case Action::kService:
      break;
  }

  ServiceThread service_thread(pontalis, manager, service.name);
  std::string dispatch_failure;
  std::thread dispatcher([&] {
    try {
      manager.Dispatch(service_thread);
    } catch (const std::exception& e) {
      dispatch_failure = e.what();
      manager.LogEvent(service.name, dispatch_failure);
    }
    pontalis.Timer1.Quit();  // tells the main loop to end
  });
  while (pontalis.Timer1.WaitForTick()) {
    if (hooks.between_cycles) hooks.between_cycles();
    if (hooks.cycle_starting) hooks.cycle_starting();
    pontalis.Timer1Timer();
    if (hooks.between_cycles) hooks.between_cycles();
  }
  dispatcher.join();
  // Started by hand instead of by the service manager (Windows), or the
  // manager's connection broke: the service never ran, so that is no success.
  if (!dispatch_failure.empty()) {
    std::cerr << "Pontalis: " << dispatch_failure << std::endl;
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace pontalis
