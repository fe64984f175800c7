#pragma once

#include "host/CommandLine.h"
#include "host/ServiceManager.h"
#include "host/TPontalis.h"

namespace pontalis {

// Runs the program once its modules exist: installs or uninstalls the
// service, runs a single cycle (--once), or connects to the service manager
// on a dispatcher thread while the calling (main) thread runs a cycle at
// every tick of Timer1 until the service has stopped. Returns the process
// exit status.
int RunServiceApplication(const CommandLine& cmd, TPontalis& pontalis, ServiceManager& manager,
                          const ServiceDefinition& service);

}  // namespace pontalis
