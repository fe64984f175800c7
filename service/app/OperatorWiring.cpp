/*
 * Connects the operator's side of the program to its modules. RunOperatorCommand serves one
 * command from the command line, while StartStatusService or WatchSingleCycle attach a
 * StatusService to the cycles of a running service or of a single cycle. SyncTimeWork and
 * ImportAfdWork do the database work for both paths. Commands pass connect=true so they connect
 * first, while the service's hooks pass false and reuse the cycle's connection once it has a
 * connection string. Failures reach callers as JSON with ok false and an error text.
 */
#include "app/OperatorWiring.h"

#include <iostream>

#include "base/DataDirectory.h"
#include "drivers/Vx7100InSdk.h"
#include "status/ActiveClocks.h"
#include "status/AlertSetup.h"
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
  // Even with connect false, the step runs while Conexao has an empty connection string, so a
  // request made before the first cycle still gets connected.
  return connect || parts.dm.Conexao.ConnectionString().empty();
}

}  // namespace

std::unique_ptr<ClockTime> MakeProgramClockTime(const ProgramParts& parts) {
  return std::make_unique<ClockTime>(parts.log, LinkedVexor7100Time(), CreateVx7100InSdk,
                                     parts.settings.cpf_operador);
}

Json SyncTimeWork(const ProgramParts& parts, ClockTime& clock_time,
                  const std::optional<std::string>& serial, bool dry_run, bool connect) {
  // If the connection step fails, both callers get the same JSON error and the database is not
  // read.
  if (NeedsConnection(parts, connect) && !parts.dm.Conectar()) {
    return Json{{"ok", false}, {"error", "banco de dados não conectado"}};
  }
  try {
    TimeSyncOptions options;
    options.min_drift_s = parts.settings.sync_time_min_s;
    options.dry_run = dry_run;
    // Exceptions from reading the active clocks or from SyncClockTimes become an ok-false answer
    // prefixed with "banco de dados: "; the connection step above is outside the try.
    return SyncClockTimes(clock_time, ClockTargets(ReadActiveClocks(parts.dm)), serial, parts.log,
                          options);
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"error", std::string("banco de dados: ") + e.what()}};
  }
}

Json ImportAfdWork(const ProgramParts& parts, const ImportOrder& order, bool connect) {
  if (NeedsConnection(parts, connect) && !parts.dm.Conectar()) {
    return Json{{"ok", false}, {"error", "banco de dados não conectado"}};
  }
  return ImportAfdFile(parts.dm, order.path, order.serial, order.name, order.accept_gaps);
}

int RunOperatorCommand(const CommandLine& cmd, const ProgramParts& parts) {
  // The context's lambdas capture parts and clock_time by reference, so they are valid only while
  // this call runs.
  std::unique_ptr<ClockTime> clock_time = MakeProgramClockTime(parts);
  OperatorContext context;
  context.directory = parts.directory;
  context.data_directory = DataDirectory(parts.settings.data_directory);
  context.settings = parts.settings;
  context.out = &std::cout;
  context.err = &std::cerr;
  context.import_afd = [&](const std::string& path, const std::string& serial, bool accept_gaps) {
    // A command gives no name for the import, so the order's name is empty.
    return ImportAfdWork(parts, ImportOrder{path, serial, "", accept_gaps}, /*connect=*/true);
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
      return RunImportAfdCommand(context, cmd.import_afd.value_or(""), cmd.serial, cmd.accept_gaps);
    case Action::kTestAlert:
      return RunTestAlert(parts.settings, parts.log, std::cout);
    case Action::kPage:
      return RunPageCommand(context);
    case Action::kSyncTime: {
      std::optional<std::string> serial;
      // An absent or empty --sync-time value leaves serial unset; any other value is passed on as
      // the one serial.
      if (cmd.sync_time && !cmd.sync_time->empty()) serial = cmd.sync_time;
      return RunSyncTimeCommand(context, serial, cmd.dry_run);
    }
    case Action::kTrustClock:
      return RunTrustClockCommand(context, cmd.trust_clock.value_or(""), cmd.yes, std::cin);
    // Any action not served as an operator command ends with kCommandFailed.
    default:
      return kCommandFailed;
  }
}

std::unique_ptr<StatusService> StartStatusService(const ProgramParts& parts,
                                                  ClockTime& clock_time) {
  StatusService::Hooks hooks;
  TPontalis& pontalis = parts.pontalis;
  hooks.fire_now = [&pontalis] { return pontalis.Timer1.FireNow(); };
  hooks.wake = [&pontalis] { pontalis.Timer1.Wake(); };
  hooks.cycle_pending = [&pontalis] { return pontalis.Timer1.TickTaken(); };
  hooks.paused = [&pontalis] { return pontalis.Paused(); };
  // These two hooks copy parts, whose members are references and small values, so they do not
  // depend on the caller's ProgramParts object. clock_time is taken by reference and must outlive
  // the service.
  hooks.import_afd = [parts](const ImportOrder& order) {
    return ImportAfdWork(parts, order, /*connect=*/false);
  };
  hooks.sync_time = [parts, &clock_time](const std::optional<std::string>& serial, bool dry_run) {
    return SyncTimeWork(parts, clock_time, serial, dry_run, /*connect=*/false);
  };
  auto service = std::make_unique<StatusService>(
      parts.log, parts.manager, parts.event_source, parts.settings,
      DataDirectory(parts.settings.data_directory) + kStatusFileName, parts.interval,
      std::move(hooks));
  // The alert sender, history, instance and clock-time keeper are all set before Start, so the
  // service starts with them in place.
  service->SetAlertSender(MakeAlertSender(parts.settings, parts.log));
  service->SetHistory(std::make_unique<ClockHistory>(DataDirectory(parts.settings.data_directory) +
                                                     kHistoryFileName));
  TdmPrincipal& dm = parts.dm;
  service->Model().SetInstance(dm.Instancia());
  service->SetClockTimeKeeper(std::make_unique<ClockTimeKeeper>(
      clock_time, service->Model(), parts.log, parts.settings.sync_time_drift_s,
      [&dm] { return ClockTargets(ReadActiveClocks(dm)); }, [&dm] { return dm.TravasRelogios(); }));
  StatusService* raw = service.get();
  // raw stays valid only while the returned service exists. The audit callback and the cycle
  // observer both call into it, so the caller must keep the service alive for as long as cycles
  // can end.
  raw->Keeper()->SetAudit(
      [raw](const std::string& action) { raw->Audit("automático (SYNC_TIME_DRIFT_S)", action); });
  pontalis.AddCycleObserver([raw](const CycleOutcome& outcome) { raw->CycleEnded(outcome); });
  service->Start();
  // Clocks that did not answer before a restart start after the others in
  // the first cycle too, as they do in every later one.
  for (const ClockStatus& clock : service->Model().Snapshot().clocks) {
    // The reason is matched as text against the name of ClockFailure::kNoAnswer, so the saved
    // status must use that same name for a clock to be remembered.
    if (clock.reason == ClockFailureName(ClockFailure::kNoAnswer))
      dm.LembraSemResposta(clock.serial, clock.address);
  }
  return service;
}

std::unique_ptr<StatusService> WatchSingleCycle(const ProgramParts& parts) {
  // This uses parts.directory for the status file and empty hooks. RestoreSaved takes over the
  // saved status without the Start that StartStatusService calls.
  auto service = std::make_unique<StatusService>(parts.log, parts.manager, parts.event_source,
                                                 parts.settings, parts.directory + kStatusFileName,
                                                 parts.interval, StatusService::Hooks{});
  service->RestoreSaved();
  service->SetHistory(std::make_unique<ClockHistory>(DataDirectory(parts.settings.data_directory) +
                                                     kHistoryFileName));
  StatusService* raw = service.get();
  // The cycle observer is the only link between the service and the cycle, so the caller keeps the
  // service alive until the cycle has ended.
  parts.pontalis.AddCycleObserver([raw](const CycleOutcome& outcome) { raw->CycleEnded(outcome); });
  return service;
}

}  // namespace pontalis::status
