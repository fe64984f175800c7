#pragma once

#include <functional>
#include <string>

#include "host/CommandLine.h"
#include "host/ServiceManager.h"
#include "host/TPontalis.h"

namespace pontalis {

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a failed step, install or uninstall
inline constexpr int kExitUsage = 2;   // a command line it does not understand
inline constexpr int kExitAnotherCopy = 3;

// Whether an action runs cycles, and so must hold the one-running-copy lock
// (InstanceLock) for the life of the process: the service and --once. The
// operator commands and /INSTALL, /UNINSTALL do not take it.
bool TakesInstanceLock(Action action);

// What the operator's view adds to the run; every member is optional.
struct OperatorHooks {
  // Runs --status, --collect-now, --import-afd or --sync-time; the exit status.
  std::function<int(const CommandLine&)> command;
  // Main thread: before each cycle of the service, and between cycles (just
  // after a tick and after each cycle) for the operator's requests.
  std::function<void()> cycle_starting;
  std::function<void()> between_cycles;
};

// Runs the program once its modules exist: installs or uninstalls the
// service, runs a single cycle (--once), or connects to the service manager
// on a dispatcher thread while the calling (main) thread runs a cycle at
// every tick of Timer1 until the service has stopped. Returns the process
// exit status. A single cycle exits 0 only when every step succeeded;
// otherwise it prints one line on stderr that says what failed and where the
// log (`log_path`) is, and exits 1. The service run exits 1 with a line on
// stderr when the connection to the service manager fails (a Windows program
// started by hand rather than by the Service Control Manager).
int RunServiceApplication(const CommandLine& cmd, TPontalis& pontalis, ServiceManager& manager,
                          const ServiceDefinition& service, const std::string& log_path,
                          const OperatorHooks& hooks = {});

// The line a failed single cycle prints on stderr.
std::string OnceFailureLine(const CycleOutcome& outcome, const std::string& log_path);

}  // namespace pontalis
