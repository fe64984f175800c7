// The Pontalis service program: creates its modules in order, then installs
// or uninstalls the service, runs one cycle, or runs the service.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/OperatorWiring.h"
#include "app/TerminalReport.h"
#include "base/DataDirectory.h"
#include "base/ExecutablePath.h"
#include "drivers/ClockTrust.h"
#include "drivers/ComunicaRep.h"
#include "drivers/RestPadrao.h"
#include "host/CommandLine.h"
#include "host/InstanceLock.h"
#include "host/InterruptWatch.h"
#include "host/LibraryLogRetention.h"
#include "host/SecretFiles.h"
#include "host/ServiceApplication.h"
#include "host/ServiceLog.h"
#include "host/ServiceManager.h"
#include "host/TPontalis.h"
#include "host/Terminal.h"
#include "platform/FileCreationMask.h"
#include "settings/Settings.h"
#include "sync/ClockFilter.h"
#include "sync/TdmPrincipal.h"
#include "sync/TdmPrincipalCycleSteps.h"

namespace {

// The operator's token file in the data folder (created by the service).
constexpr const char* kTokenFileName = "Pontalis.token";

// Exit status of a run by an account that may not read the settings.
constexpr int kExitNotAllowed = 4;

// Whether the settings file exists but this account cannot read it (it may
// hold passwords, so an install leaves it to the service and root). Such a
// run would take every default, the data folder among them, and act on the
// wrong files.
bool SettingsUnreadable(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  return !std::ifstream(path, std::ios::binary).is_open();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pontalis;
  // Before anything is written: the log, status, history and audit files
  // hold employees' data and operators' actions.
  CloseNewFilesToOtherAccounts();

  ServiceDefinition service;
  service.executable = ExecutableFile();
  // Before any thread exists: on POSIX this blocks the control signals for
  // every thread the program starts.
  const auto manager = MakeServiceManager(service);

  CommandLine cmd;
  try {
    cmd = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "Pontalis: " << e.what() << "\n\n" << CommandLineHelp(argv[0]);
    return kExitUsage;
  }
  if (cmd.help) {
    std::cout << CommandLineHelp(argv[0]);
    return kExitOk;
  }

  // The settings come from the program's folder; DATA_DIRECTORY among them
  // says where everything the program writes goes. Their problems are
  // logged once the log is open.
  const std::string settings_path = ExecutableDirectory() + kSettingsFileName;
  if (SettingsUnreadable(settings_path)) {
    const std::string text = "não foi possível ler " + settings_path +
                             ": execute como administrador ou como o usuário do serviço";
    std::cerr << "Pontalis: " << text << std::endl;
    manager->LogEvent(service.name, text);
    return kExitNotAllowed;
  }
  SettingsReport settings_report;
  const Settings settings = LoadSettings(settings_path, EnvironmentSettings(), &settings_report);
  const std::string data_directory = DataDirectory(settings.data_directory);
  service.data_directory = data_directory;
  // Before anything is written: the data folder is the working directory,
  // where the device library keeps its settings and logs.
  const std::string directory_error = EnterDataDirectory(data_directory);

  const std::string file = service.executable;
  const std::string event_source = file.substr(file.find_last_of("\\/") + 1);
  const std::string log_path = data_directory + ServiceLog::kFileName;
  ServiceLog service_log(log_path);
  // A line that cannot be written goes to the system log and to stderr.
  service_log.SetFallback([&manager, &event_source](const std::string& text) {
    manager->LogEvent(event_source, text);
    std::cerr << "Pontalis: " << text << std::endl;
  });
  if (!directory_error.empty()) {
    std::cerr << "Pontalis: não foi possível entrar na pasta de dados " << directory_error
              << std::endl;
    service_log.GeraLog("Erro", "Diretório de trabalho não alterado: " + directory_error);
  }

  std::unique_ptr<InstanceLock> instance;
  if (TakesInstanceLock(cmd.action())) {
    const std::string lock_path = data_directory + InstanceLock::kFileName;
    try {
      instance = std::make_unique<InstanceLock>(lock_path);
    } catch (const std::exception& e) {
      const std::string text =
          std::string("não foi possível obter a trava de instância ") + e.what();
      std::cerr << "Pontalis: " << text << std::endl;
      service_log.GeraLog("Erro", text);
      return kExitFailed;
    }
    if (!instance->Held()) {
      const std::string pid = instance->Holder() > 0 ? std::to_string(instance->Holder()) : "?";
      const std::string text = "outro Pontalis está em execução (pid " + pid + ")";
      std::cerr << "Pontalis: " << text << std::endl;
      service_log.GeraLog("Erro", text);
      return kExitAnotherCopy;
    }
  }
  // A single cycle, and an operator's command (which may wait minutes for
  // the service's answer), end at once on Ctrl-C or SIGTERM; the service
  // instead lets a stop finish the running cycle.
  std::unique_ptr<InterruptWatch> interrupt;
  if (cmd.action() != Action::kService && cmd.action() != Action::kInstall &&
      cmd.action() != Action::kUninstall) {
    const std::string what = cmd.action() == Action::kOnce ? "Ciclo" : "Comando";
    interrupt = std::make_unique<InterruptWatch>([&service_log, what](int status) {
      const std::string text =
          what + " interrompido (" +
          std::string(status == InterruptWatch::kInterrupted ? "Ctrl-C" : "pedido de término") +
          ")";
      std::cerr << "Pontalis: " << text << std::endl;
      service_log.GeraLog("Erro", text);
      std::_Exit(status);
    });
  }

  for (const std::string& problem : settings_report.problems) {
    service_log.GeraLog("Erro", "Configuração: " + problem);
  }
  if (TakesInstanceLock(cmd.action())) {
    // The connection string (read by the connection library beside it) and
    // the operator's token.
    WarnReadableSecrets(service_log,
                        {ExecutableDirectory() + "Varzo_Con.ini", data_directory + kTokenFileName});
  }

  const bool action_runs_cycles = cmd.action() == Action::kService || cmd.action() == Action::kOnce;
  // 1. The database module (TdmPrincipal): supplies the cycle's steps.
  TdmPrincipal dm_principal(service_log);
  dm_principal.Configuracao = settings;
  TdmPrincipalCycleSteps cycle_steps(dm_principal);
  if (action_runs_cycles) {
    // Which instance this is and which clocks it may serve, once at start;
    // a malformed CLOCKS entry is told here and never again.
    service_log.GeraLog(
        "Info", "Instância " + dm_principal.Instancia() + " iniciada; CLOCKS=" + settings.clocks);
    const ClockFilter clocks(settings.clocks);
    for (const std::string& problem : clocks.Problems()) {
      service_log.GeraLog("Erro", "Configuração: " + problem);
    }
  }

  // 2. The service module: Timer1 runs from here on.
  TPontalis pontalis(service_log, cycle_steps, *manager, event_source,
                     CycleOptions{cmd.interval, cmd.verbose, cmd.test_cycle_delay});
  pontalis.WatchLog(service_log);
  // The device library's daily logs in the program's folder, once a day.
  DailyLibraryLogPruning library_logs(data_directory, settings.library_log_days,
                                      service_log);
  pontalis.AddCycleObserver(
      [&library_logs](const CycleOutcome&) { library_logs.Tick(std::time(nullptr)); });
  const Action action = cmd.action();
  if (action == Action::kService || action == Action::kOnce) {
    if (ParseClockTlsMode(settings.clock_tls) == ClockTlsMode::kOff) {
      service_log.GeraLog("Aviso",
                          "CLOCK_TLS=off: o certificado dos relógios HTTPS não é verificado; "
                          "qualquer um no caminho da rede pode se passar por um relógio");
    } else if (ParseClockTlsMode(settings.clock_tls) == ClockTlsMode::kCa &&
               settings.clock_ca_file.empty()) {
      service_log.GeraLog("Erro",
                          "CLOCK_TLS=ca sem CLOCK_CA_FILE: nenhum relógio HTTPS será aceito");
    }
  }
  if ((action == Action::kService || action == Action::kOnce) && StdoutIsTerminal()) {
    // A person watching a foreground run learns at once where the log and
    // the data are and which database the cycles will use, then one line
    // per cycle.
    std::cout << TerminalStartLine(log_path, data_directory,
                                   dm_principal.StringDeConexao(), ExecutableDirectory())
              << std::endl;
    pontalis.AddCycleObserver(
        [](const CycleOutcome& outcome) { std::cout << TerminalCycleLine(outcome) << std::endl; });
  }

  // 3. The REST client module: one per dispatcher, so the clocks collected
  //    at the same time each have their own.
  const int connect_timeout_ms = static_cast<int>(
      std::chrono::milliseconds(dm_principal.Configuracao.https_connect_timeout).count());
  //    The HTTPS clocks are trusted as CLOCK_TLS says, with their own logins.
  ClockTrust clock_trust(ParseClockTlsMode(settings.clock_tls),
                         DataDirectory(settings.data_directory) + kPinsFileName,
                         settings.clock_ca_file, service_log);
  dm_principal.Confianca = &clock_trust;
  dm_principal.NovoComunicaRep = [&service_log, &dm_principal, &clock_trust, connect_timeout_ms] {
    auto rest = std::make_unique<TRestPadrao>();
    rest->ConnectTimeout = connect_timeout_ms;
    ComunicaRepSettings rep = ComunicaRepPadrao(dm_principal.Configuracao);
    rep.idclass.trust = &clock_trust;
    rep.idclass.login = [&dm_principal, &clock_trust](const std::string& address) {
      return IdClassLoginFor(dm_principal.Configuracao, clock_trust.SerialAt(address));
    };
    return std::make_unique<TComunicaRep>(service_log, std::move(rest), std::move(rep));
  };

  // 4. The operator's view: the commands, and in the service the status, its
  //    endpoint and the clock time.
  const status::ProgramParts parts{service_log,  *manager, event_source,   settings,
                                   dm_principal, pontalis, data_directory, cmd.interval};
  OperatorHooks hooks;
  hooks.command = [&parts](const CommandLine& line) {
    return status::RunOperatorCommand(line, parts);
  };
  std::unique_ptr<ClockTime> clock_time;
  std::unique_ptr<status::StatusService> status_service;
  if (action == Action::kService) {
    clock_time = status::MakeProgramClockTime(parts);
    status_service = status::StartStatusService(parts, *clock_time);
    hooks.cycle_starting = [&status_service] {
      status_service->CycleStarting(std::chrono::system_clock::now());
    };
    hooks.between_cycles = [&status_service] { status_service->RunOperatorRequests(); };
  } else if (action == Action::kOnce) {
    status_service = status::WatchSingleCycle(parts);
  }

  const int exit_status = RunServiceApplication(cmd, pontalis, *manager, service, log_path, hooks);
  if (status_service) status_service->Stop();
  return exit_status;
}
