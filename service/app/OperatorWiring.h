#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/LogSink.h"
#include "drivers/ClockTime.h"
#include "host/CommandLine.h"
#include "host/ServiceManager.h"
#include "host/TPontalis.h"
#include "settings/Settings.h"
#include "status/StatusService.h"
#include "sync/TdmPrincipal.h"

namespace pontalis::status {

// The program's modules, as the operator's view reaches them.
struct ProgramParts {
  LogSink& log;
  ServiceManager& manager;
  std::string event_source;
  const Settings& settings;
  TdmPrincipal& dm;
  TPontalis& pontalis;
  std::string directory;  // the data folder (DATA_DIRECTORY), with a trailing separator
  std::chrono::milliseconds interval;
};

// The clock time of the program: the linked device library and the platform's SDK.
std::unique_ptr<ClockTime> MakeProgramClockTime(const ProgramParts& parts);

// --sync-time's work on the main thread: the active clocks from the
// database, then SyncClockTimes. `connect` first runs the connection step
// (a command run outside the service has no connection string yet).
nlohmann::ordered_json SyncTimeWork(const ProgramParts& parts, ClockTime& clock_time,
                                    const std::optional<std::string>& serial, bool dry_run,
                                    bool connect);
// --import-afd's work on the main thread.
nlohmann::ordered_json ImportAfdWork(const ProgramParts& parts, const status::ImportOrder& order,
                                     bool connect);

// Runs --status, --collect-now, --import-afd or --sync-time; the exit status.
int RunOperatorCommand(const CommandLine& cmd, const ProgramParts& parts);

// The status service of a running service: observes every cycle, reads
// clock drift, answers the endpoint. Started (file read, endpoint up) here.
std::unique_ptr<StatusService> StartStatusService(const ProgramParts& parts, ClockTime& clock_time);

// The status of a single cycle (--once): the saved status taken over, the
// cycle folded in and the status file written, without an endpoint.
std::unique_ptr<StatusService> WatchSingleCycle(const ProgramParts& parts);

}  // namespace pontalis::status
