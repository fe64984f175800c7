// The Pontalis service program: creates its modules in order, then installs
// or uninstalls the service, or runs it.
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/ComunicaRep.h"
#include "drivers/RestPadrao.h"
#include "host/CommandLine.h"
#include "host/ExecutablePath.h"
#include "host/ServiceApplication.h"
#include "host/ServiceLog.h"
#include "host/ServiceManager.h"
#include "host/TPontalis.h"
#include "settings/Settings.h"
#include "sync/TdmPrincipal.h"
#include "sync/TdmPrincipalCycleSteps.h"

int main(int argc, char** argv) {
  using namespace pontalis;

  ServiceDefinition service;
  service.executable = ExecutableFile();
  // First, before any thread exists: on POSIX this blocks the control signals
  // for every thread the program starts.
  const auto manager = MakeServiceManager(service);

  CommandLine cmd;
  try {
    cmd = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n" << CommandLineHelp(argv[0]);
    return 2;
  }
  if (cmd.help) {
    std::cout << CommandLineHelp(argv[0]);
    return 0;
  }

  const std::string file = service.executable;
  const std::string event_source = file.substr(file.find_last_of("\\/") + 1);
  ServiceLog service_log(ExecutableDirectory() + ServiceLog::kFileName);

  SettingsReport settings_report;
  const Settings settings = LoadSettings(ExecutableDirectory() + kSettingsFileName,
                                         EnvironmentSettings(), &settings_report);
  for (const std::string& problem : settings_report.problems) {
    service_log.GeraLog("Erro", "Configuração: " + problem);
  }

  // 1. The database module (TdmPrincipal): supplies the cycle's steps.
  TdmPrincipal dm_principal(service_log);
  dm_principal.Configuracao = settings;
  TdmPrincipalCycleSteps cycle_steps(dm_principal);

  // 2. The service module: Timer1 runs from here on.
  TPontalis pontalis(service_log, cycle_steps, *manager, event_source,
                     CycleOptions{cmd.interval, cmd.verbose, cmd.test_cycle_delay});

  // 3. The REST client module. Cycles run only inside RunServiceApplication,
  //    so every step finds it created.
  TRestPadrao rest_padrao;
  rest_padrao.ConnectTimeout = static_cast<int>(
      std::chrono::milliseconds(dm_principal.Configuracao.https_connect_timeout).count());
  dm_principal.NovoComunicaRep = [&service_log, &rest_padrao, &dm_principal] {
    return std::make_unique<TComunicaRep>(service_log, rest_padrao,
                                          ComunicaRepPadrao(dm_principal.Configuracao));
  };

  return RunServiceApplication(cmd, pontalis, *manager, service);
}
