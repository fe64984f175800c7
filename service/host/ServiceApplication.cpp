#include "host/ServiceApplication.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

namespace pontalis {
namespace {

// Whether two paths name the same program file (also through links); a path
// that does not exist matches only its own spelling.
bool SameProgram(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = std::filesystem::equivalent(a, b, ec);
  return ec ? a == b : same;
}

int InstallOrUninstall(bool install, bool silent, TPontalis& pontalis, ServiceManager& manager,
                       const ServiceDefinition& service) {
  // A registration of another program is that install's: replacing it would
  // silently take the service name over from it.
  if (install) {
    std::optional<std::string> registered;
    try {
      registered = manager.RegisteredExecutable(service);
    } catch (const std::exception&) {
      registered.reset();
    }
    if (registered && !SameProgram(*registered, service.executable)) {
      const std::string text = "O serviço \"" + service.name +
                               "\" já está registrado para outro programa (" + *registered +
                               "); nada foi alterado. Se aquela instalação não deve mais "
                               "rodar, remova-a com o /UNINSTALL daquele programa e instale "
                               "de novo.";
      pontalis.GeraLog("Erro", text);
      if (silent) {
        std::cerr << "Pontalis: " << text << std::endl;  // no message box, but never unsaid
      } else {
        manager.ShowMessage(text, true);
      }
      return kExitUsage;
    }
  }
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
    case Action::kTestAlert:
    case Action::kPage:
    case Action::kTrustClock:
      if (hooks.command) return hooks.command(cmd);
      std::cerr << "Pontalis: este comando ainda não está disponível" << std::endl;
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
  for (;;) {
    const ServiceTimer::Woken woken = pontalis.Timer1.WaitForTickOrWake();
    if (woken == ServiceTimer::Woken::kQuit) break;
    if (hooks.between_cycles) hooks.between_cycles();
    // An operator's request woke the loop: it ran, and no cycle follows.
    if (woken == ServiceTimer::Woken::kWake) continue;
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
