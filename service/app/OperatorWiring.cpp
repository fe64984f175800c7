#include "app/OperatorWiring.h"

#include <iostream>

#include "drivers/Vx7100InSdk.h"
#include "status/ActiveClocks.h"
#include "status/ManualAfdImport.h"
#include "status/OperatorCommands.h"
#include "status/StatusFile.h"
#include "status/TimeSync.h"

namespace pontalis::status {
namespace {

using Json = nlohmann::ordered_json;

// A command run on its own, and a service that has run no cycle yet, have no
// connection string: the connection step gets one.
bool NeedsConnection(const ProgramParts& parts, bool connect) {
  return connect || parts.dm.Conexao.ConnectionString().empty();
}

}  // namespace

std::unique_ptr<ClockTime> MakeProgramClockTime(const ProgramParts& parts) {
  return std::make_unique<ClockTime>(parts.log, LinkedVexor7100Time(), CreateVx7100InSdk,
                                     parts.settings.cpf_operador);
}

Json SyncTimeWork(const ProgramParts& parts, ClockTime& clock_time,
                  const std::optional<std::string>& serial, bool dry_run, bool connect) {
  if (NeedsConnection(parts, connect) && !parts.dm.Conectar()) {
    return Json{{"ok", false}, {"error", "banco de dados não conectado"}};
  }
  try {
    TimeSyncOptions options;
    options.min_drift_s = parts.settings.sync_time_min_s;
    options.dry_run = dry_run;
    return SyncClockTimes(clock_time, ClockTargets(ReadActiveClocks(parts.dm)), serial, parts.log,
                          options);
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"error", std::string("banco de dados: ") + e.what()}};
  }
}

Json ImportAfdWork(const ProgramParts& parts, const std::string& path, const std::string& serial,
                   bool connect) {
  if (NeedsConnection(parts, connect) && !parts.dm.Conectar()) {
    return Json{{"ok", false}, {"error", "banco de dados não conectado"}};
  }
  return ImportAfdFile(parts.dm, path, serial);
}

int RunOperatorCommand(const CommandLine& cmd, const ProgramParts& parts) {
  std::unique_ptr<ClockTime> clock_time = MakeProgramClockTime(parts);
  OperatorContext context;
  context.directory = parts.directory;
  context.settings = parts.settings;
  context.out = &std::cout;
  context.err = &std::cerr;
  context.import_afd = [&](const std::string& path, const std::string& serial) {
    return ImportAfdWork(parts, path, serial, /*connect=*/true);
  };
  context.sync_time = [&](const std::optional<std::string>& serial, bool dry_run) {
    return SyncTimeWork(parts, *clock_time, serial, dry_run, /*connect=*/true);
  };
  context.log = &parts.log;
  switch (cmd.action()) {
    case Action::kStatus:
      return RunStatusCommand(context);
    case Action::kCollectNow:
      return RunCollectNowCommand(context);
    case Action::kImportAfd:
      return RunImportAfdCommand(context, cmd.import_afd.value_or(""), cmd.serial);
    case Action::kSyncTime: {
      std::optional<std::string> serial;
      if (cmd.sync_time && !cmd.sync_time->empty()) serial = cmd.sync_time;
      return RunSyncTimeCommand(context, serial, cmd.dry_run);
    }
    case Action::kTrustClock:
      return RunTrustClockCommand(context, cmd.trust_clock.value_or(""), cmd.yes, std::cin);
    default:
      return kCommandFailed;
  }
}

std::unique_ptr<StatusService> StartStatusService(const ProgramParts& parts,
                                                  ClockTime& clock_time) {
  StatusService::Hooks hooks;
  TPontalis& pontalis = parts.pontalis;
  hooks.fire_now = [&pontalis] { return pontalis.Timer1.FireNow(); };
  hooks.cycle_pending = [&pontalis] { return pontalis.Timer1.TickTaken(); };
  hooks.paused = [&pontalis] { return pontalis.Paused(); };
  hooks.import_afd = [parts](const std::string& path, const std::string& serial) {
    return ImportAfdWork(parts, path, serial, /*connect=*/false);
  };
  hooks.sync_time = [parts, &clock_time](const std::optional<std::string>& serial, bool dry_run) {
    return SyncTimeWork(parts, clock_time, serial, dry_run, /*connect=*/false);
  };
  auto service = std::make_unique<StatusService>(parts.log, parts.manager, parts.event_source,
                                                 parts.settings, parts.directory + kStatusFileName,
                                                 parts.interval, std::move(hooks));
  TdmPrincipal& dm = parts.dm;
  service->SetClockTimeKeeper(std::make_unique<ClockTimeKeeper>(
      clock_time, service->Model(), parts.log, parts.settings.sync_time_drift_s,
      [&dm] { return ClockTargets(ReadActiveClocks(dm)); }));
  StatusService* raw = service.get();
  raw->Keeper()->SetAudit(
      [raw](const std::string& action) { raw->Audit("automático (SYNC_TIME_DRIFT_S)", action); });
  pontalis.AddCycleObserver([raw](const CycleOutcome& outcome) { raw->CycleEnded(outcome); });
  service->Start();
  // Clocks that did not answer before a restart start after the others in
  // the first cycle too, as they do in every later one.
  for (const ClockStatus& clock : service->Model().Snapshot().clocks) {
    if (clock.reason == ClockFailureName(ClockFailure::kNoAnswer))
      dm.LembraSemResposta(clock.serial, clock.address);
  }
  return service;
}

}  // namespace pontalis::status
