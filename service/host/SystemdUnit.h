#pragma once

#include <optional>
#include <string>

#include "host/ServiceManager.h"

namespace pontalis {

// Pieces of the POSIX service manager, apart so tests can reach them.

// Text of the systemd unit that runs the service: a notify-type service of
// the given executable, wanted by the multi-user target (automatic start),
// started once the network is up, restarted 10 s after a failure, working in
// the executable's folder, which is the only place it may write besides its
// private /tmp. `user`: the account it runs as; empty runs it as root.
std::string SystemdUnitText(const ServiceDefinition& service, const std::string& user = {});

// The program a unit's ExecStart= runs (its first word, unquoted); empty
// when the text has none.
std::string UnitExecutable(const std::string& unit_text);

// The account that should run the service installed from `folder`: the
// folder's owner, by name where it has one, else by number; empty when root
// owns it or it cannot be read.
std::string FolderOwner(const std::string& folder);

// The notify-socket datagram for a status (READY=1, STOPPING=1, STATUS=...,
// and a timeout extension of the wait hint for pending states).
std::string NotifyMessage(ServiceStatus status, int wait_hint_ms);

// Sends `message` as one datagram to the socket named in `socket_path` (a
// file path, or "@name" for the abstract namespace). Empty on success, else
// the reason.
std::optional<std::string> SendNotify(const std::string& socket_path, const std::string& message);

}  // namespace pontalis
