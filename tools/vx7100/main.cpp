// vx7100: runs one exported function of the device library against one clock
// and prints its result. Each subcommand maps to one function.
#include <Vexor7100.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DateTimeText.h"
#include "Diagnosis.h"
#include "ExportWatch.h"
#include "Terminal.h"
#include "Workspace.h"

namespace {

using vx7100tool::Workspace;

// Returned for a command line CLI11 rejects and for an unknown subcommand.
constexpr int kExitUsage = 2;
// Returned when an exception escapes parse. It is also exit_code_'s value until Run sets it.
constexpr int kExitFailure = 1;

// The three leading arguments of every function, and the reply timeout.
struct Clock {
  std::string ip;
  // The library takes all three leading arguments as text, so key and port stay strings and "0"
  // goes through unchanged when the option is absent.
  std::string key = "0";
  std::string port = "0";
  // Stays empty unless --timeout is given, which lets Workspace fall back to the settings file.
  std::optional<int> timeout;
};

// A text option that the library receives as NULL when it was not given, so
// that the library's own placeholder applies.
struct Optional {
  std::string value;
  CLI::Option* option = nullptr;
  const char* get() const {
    // This tests the option's count, not the string, so an option given with an empty value
    // reaches the library as "" rather than NULL.
    return option != nullptr && option->count() > 0 ? value.c_str() : nullptr;
  }
};

class Tool {
 public:
  Tool() : app_("Drives a VX7100 time clock through the Vexor7100 library.", "vx7100") {
    // A bare "vx7100" is a parse error. The version macros are joined to the literals by adjacent
    // string concatenation.
    app_.require_subcommand(1);
    app_.set_help_all_flag("--help-all", "Print the help of every subcommand");
    app_.set_version_flag("--version", "vx7100 " VX7100_TOOL_VERSION
                                       "\nVexor7100 library " VEXOR7100_LIBRARY_VERSION);
  }

  CLI::App& app() { return app_; }
  int exit_code() const { return exit_code_; }

  // A subcommand with the --ip, --key, --port and --timeout options.
  CLI::App* Command(const std::string& name, const std::string& description) {
    // Every subcommand binds the same Clock. This works because only one subcommand is parsed per
    // run.
    CLI::App* sub = app_.add_subcommand(name, description);
    sub->add_option("--ip", clock_.ip, "Clock address, dotted IPv4")->required();
    sub->add_option("--key", clock_.key, "Access key, decimal digits (0: none)")
        ->capture_default_str();
    sub->add_option("--port", clock_.port, "UDP port (0: the default port 4370)")
        ->capture_default_str();
    // CLI::Range applies only to this option; a TIMEOUT= line in the settings file may still hold
    // 0.
    sub->add_option("--timeout", clock_.timeout,
                    "Seconds to wait for each reply, 1 to 255 (default: TIMEOUT= of "
                    "Vexor7100.ini, else 10)")
        ->check(CLI::Range(1, 255));
    return sub;
  }

  const char* ip() const { return clock_.ip.c_str(); }
  const char* key() const { return clock_.key.c_str(); }
  const char* port() const { return clock_.port.c_str(); }

  // Runs one library call from the tool's workspace and reports its result:
  // `call` returns the result code; `on_success` prints the outputs.
  void Run(const std::function<int(Workspace&)>& call,
           const std::function<void(Workspace&)>& on_success = {}) {
    // The workspace lives for the whole of Run, so on_success and the diagnosis still see the
    // scratch directory. A filesystem_error from its constructor propagates out of parse to main.
    Workspace workspace(clock_.timeout);
    const int result = call(workspace);
    if (result == VX7100_OK) {
      if (on_success) on_success(workspace);
      // On success the outputs come first, then the result line, all on standard output.
      std::printf("result %d: %s\n", result, vx7100tool::ResultMeaning(result));
    } else {
      // Without a filter, get_subcommands lists only the subcommands actually parsed, so this
      // gives the running command's name.
      const std::string command = app_.get_subcommands().empty()
                                      ? std::string("vx7100")
                                      : app_.get_subcommands().front()->get_name();
      std::fprintf(stderr, "vx7100: %s: result %d: %s\n", command.c_str(), result,
                   vx7100tool::ResultMeaning(result));
      // The packets are read before the workspace's destructor removes the transport log. The
      // explanation also receives the address and timeout, and nothing is printed when it is
      // empty.
      const auto exchange = workspace.Exchange();
      const std::string why = vx7100tool::Explain(vx7100tool::Diagnose(result, exchange), exchange,
                                                  Where(), workspace.TimeoutSeconds());
      if (!why.empty()) std::fprintf(stderr, "vx7100: %s\n", why.c_str());
    }
    // Success and failure both get their status from the result code; main returns it once parse
    // finishes.
    exit_code_ = vx7100tool::ExitStatusFor(result);
  }

 private:
  std::string Where() const {
    // A port made only of zeros, or an empty one, means the library default. So --port 0 or 000
    // prints "<ip> port 4370", while --port 5000 prints "<ip> port 5000".
    const bool default_port = clock_.port.find_first_not_of('0') == std::string::npos;
    return clock_.ip + " port " + (default_port ? std::string("4370") : clock_.port);
  }

  CLI::App app_;
  Clock clock_;
  int exit_code_ = kExitFailure;
};

using TextFn = int (*)(const char*, const char*, const char*, char*);
using CountFn = int (*)(const char*, const char*, const char*, int*);
using SetFn = int (*)(const char*, const char*, const char*, const char*);
using ExportFn = int (*)(const char*, const char*, const char*, int, const char*);

void AddDateTime(Tool& tool) {
  tool.Command("datetime", "Read the clock's date and time and its drift from this computer")
      ->callback([&tool] {
        // Both lambdas capture text and pc_now by reference, and both run within this callback.
        char text[VX7100_TAMANHO_TEXTO] = {};
        std::time_t pc_now = 0;
        tool.Run(
            [&](Workspace&) {
              const int result =
                  VX7100_RecuperarDataHoraEquipamento(tool.ip(), tool.key(), tool.port(), text);
              // Taken as soon as the call returns, so the computer's time is as close as this code
              // gets to the moment the clock's reply arrived.
              pc_now = std::time(nullptr);
              return result;
            },
            [&](Workspace&) {
              // When the text is not a date and time, the raw text is still printed and the
              // command still succeeds.
              const auto clock = vx7100tool::ParseClockText(text);
              if (!clock) {
                std::printf("%s\ndrift: unknown (the clock's text is not a date and time)\n", text);
                return;
              }
              // The computer's time is broken down as local civil time: 1900 is added to tm_year,
              // and 1 to the zero-based tm_mon.
              const std::tm local = *std::localtime(&pc_now);
              const vx7100tool::CivilTime pc{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                             local.tm_hour,        local.tm_min,     local.tm_sec};
              // A positive value is reported as the clock being ahead. For example, 5 prints
              // "drift: +5 s (the clock is ahead of this computer)".
              const long long drift = vx7100tool::DriftSeconds(*clock, pc);
              std::printf("%s\n", vx7100tool::Format(*clock).c_str());
              if (drift == 0) {
                std::printf("drift: 0 s\n");
              } else {
                std::printf("drift: %+lld s (the clock is %s this computer)\n", drift,
                            drift > 0 ? "ahead of" : "behind");
              }
            });
      });

  // Static because CLI11 keeps the address bound here, and the callback reads it after AddDateTime
  // has returned.
  static std::string when;
  CLI::App* set = tool.Command("set-datetime", "Set the clock's date and time");
  set->add_option("when", when,
                  "\"dd/mm/yyyy hh:mm:ss\", \"yyyy-mm-ddThh:mm:ss\" or now (this computer's "
                  "local time); one argument, in quotes")
      ->required()
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            // An empty return accepts the value; any other string becomes the error CLI11 reports.
            if (value == "now" || vx7100tool::ParseUserDateTime(value)) return "";
            std::string message = "'" + value +
                                  "' is not a date and time: give \"dd/mm/yyyy hh:mm:ss\", "
                                  "\"yyyy-mm-ddThh:mm:ss\" or now";
            // A date typed without quotes around it and its time arrives alone.
            if (vx7100tool::ParseUserDateTime(value + " 00:00:00")) {
              message +=
                  "; give the date and time as one argument, in quotes: \"" + value + " 08:05:00\"";
            }
            return message;
          },
          "DATE-TIME"));
  set->callback([&tool] {
    // "now" hands the choice to the library, which then takes this computer's local time.
    const std::string argument =
        when == "now" ? std::string()
                      : vx7100tool::LibraryArgument(*vx7100tool::ParseUserDateTime(when));
    tool.Run([&](Workspace&) {
      return VX7100_ConfigurarDataHoraEquipamento(tool.ip(), tool.key(), tool.port(),
                                                  argument.empty() ? nullptr : argument.c_str());
    });
  });
}

void AddReads(Tool& tool) {
  struct Read {
    const char* name;
    const char* description;
    TextFn fn;
  };
  // Static, so each callback's reference to its entry stays valid after AddReads returns. Each
  // entry becomes one subcommand.
  static const Read kReads[] = {
      {"employer", "Read the employer record", VX7100_RecuperarDadosEmpregador},
      {"model", "Read the clock's model", VX7100_RecuperarModeloEquipamento},
      {"serial", "Read the clock's serial number", VX7100_RecuperarNumeroSerie},
      {"mac", "Read the clock's MAC address", VX7100_RecuperarMacAddress},
      {"firmware", "Read the firmware version", VX7100_RecuperarVersaoFirmware},
      {"ip", "Read the clock's IP address", VX7100_RecuperarEnderecoIP},
      {"gateway", "Read the clock's gateway", VX7100_RecuperarGateWay},
      {"status", "Read the clock's status (OK or FALHA)", VX7100_RecuperarStatusEquipamento},
      {"manufacturer", "Read the manufacturer data", VX7100_RecuperarDadosFabricante},
  };
  for (const Read& read : kReads) {
    // read names the array element itself, not a copy, so the reference captured here keeps
    // pointing at that entry after the loop.
    tool.Command(read.name, read.description)->callback([&tool, &read] {
      char text[VX7100_TAMANHO_TEXTO] = {};
      tool.Run([&](Workspace&) { return read.fn(tool.ip(), tool.key(), tool.port(), text); },
               [&](Workspace&) { std::printf("%s\n", text); });
    });
  }

  struct Count {
    const char* name;
    const char* description;
    CountFn fn;
  };
  static const Count kCounts[] = {
      {"count-employees", "Number of registered users",
       VX7100_RecuperarNumeroEmpregadosCadastrados},
      {"count-admins", "Number of administrators",
       VX7100_RecuperarNumeroAdministradoresCadastrados},
      {"count-fingerprints", "Number of fingerprint templates",
       VX7100_RecuperarNumeroDigitaisCadastradas},
      {"count-passwords", "Number of passwords", VX7100_RecuperarNumeroSenhasCadastradas},
      {"max-users", "User capacity", VX7100_RecuperarNumeroMaxUsuarios},
      {"max-records", "Punch-record capacity of the record memory",
       VX7100_RecuperarNumeroMaxRegistrosMRP},
      {"max-fingerprints", "Fingerprint capacity", VX7100_RecuperarNumeroMaxDigitais},
  };
  for (const Count& count : kCounts) {
    tool.Command(count.name, count.description)->callback([&tool, &count] {
      // Printed only when the call returns VX7100_OK.
      int value = 0;
      tool.Run([&](Workspace&) { return count.fn(tool.ip(), tool.key(), tool.port(), &value); },
               [&](Workspace&) { std::printf("%d\n", value); });
    });
  }
}

void AddSettings(Tool& tool) {
  struct Set {
    const char* name;
    const char* description;
    const char* value_name;
    const char* value_help;
    SetFn fn;
    bool directory;  // the value is a path, taken from where the tool was started
  };
  static const Set kSets[] = {
      {"set-ip", "Give the clock a new IP address", "address", "New dotted IPv4 address",
       VX7100_ConfigurarEnderecoIP, false},
      {"set-gateway", "Set the clock's gateway", "gateway", "Gateway, dotted IPv4",
       VX7100_ConfigurarGateWay, false},
      {"set-netmask", "Set the clock's network mask", "mask", "Network mask, dotted IPv4",
       VX7100_ConfigurarMascaraRede, false},
      {"set-key", "Set the clock's access key", "new-key", "New access key, up to 6 digits",
       VX7100_ConfigurarComunicacaoComSenha, false},
      {"delete-employee", "Delete an employee", "pis", "The employee's PIS",
       VX7100_ExcluirEmpregado, false},
      {"delete-fingerprints", "Delete every fingerprint template of an employee", "pis",
       "The employee's PIS", VX7100_ExcluirDigitaisEmpregado, false},
      {"list-employees", "Write the employee list file into a directory", "dir", "Output directory",
       VX7100_ListarEmpregadosCadastrados, true},
      {"list-all-fingerprints", "Write the list of all templates into a directory", "dir",
       "Output directory", VX7100_ListarTodasDigitaisCadastradas, true},
  };
  // One bound string per subcommand name. Elements of a std::map keep their addresses as keys are
  // added, so the reference handed to add_option stays valid.
  static std::map<std::string, std::string> values;
  for (const Set& set : kSets) {
    CLI::App* sub = tool.Command(set.name, set.description);
    sub->add_option(set.value_name, values[set.name], set.value_help)->required();
    sub->callback([&tool, &set] {
      tool.Run([&](Workspace& workspace) {
        const std::string value =
            set.directory ? workspace.Absolute(values[set.name]) : values[set.name];
        return set.fn(tool.ip(), tool.key(), tool.port(), value.c_str());
      });
    });
  }

  tool.Command("revoke-admins", "Revoke every administrator privilege")->callback([&tool] {
    tool.Run([&](Workspace&) {
      return VX7100_RevogarPrivilegiosAdministrativos(tool.ip(), tool.key(), tool.port());
    });
  });

  // Each of these is bound by add_option and read by the callback after this function returns,
  // hence static.
  static std::string name, kind = "cnpj", document, address;
  static Optional cei;
  CLI::App* employer = tool.Command("set-employer", "Write the employer record");
  employer->add_option("--name", name, "Employer name")->required();
  employer->add_option("--kind", kind, "Document kind")
      ->check(CLI::IsMember({"cnpj", "cpf"}))
      ->capture_default_str();
  employer->add_option("--document", document, "CNPJ or CPF digits")->required();
  // When --cei is absent the library receives NULL, so its own placeholder applies.
  cei.option = employer->add_option("--cei", cei.value, "CEI");
  employer->add_option("--address", address, "Employer address")->required();
  employer->callback([&tool] {
    tool.Run([&](Workspace&) {
      return VX7100_ConfigurarEmpregador(tool.ip(), tool.key(), tool.port(), name.c_str(),
                                         kind == "cnpj" ? "0" : "1", document.c_str(), cei.get(),
                                         address.c_str());
    });
  });
}

void AddEmployees(Tool& tool) {
  struct EmployeeArgs {
    std::string name, pis, user_kind = "0";
    Optional password, card, cpf;
  };
  // Static, so the callbacks' references to a stay valid after AddEmployees returns.
  static EmployeeArgs args[2];  // one set per subcommand: include, alter
  for (bool include : {true, false}) {
    EmployeeArgs& a = args[include ? 0 : 1];
    CLI::App* sub =
        tool.Command(include ? "add-employee" : "edit-employee",
                     include ? "Include an employee" : "Alter an employee, found by PIS");
    sub->add_option("--name", a.name, "Name, up to 52 characters")->required();
    sub->add_option("--pis", a.pis, "PIS, 11 digits")->required();
    a.password.option = sub->add_option("--password", a.password.value, "Password, up to 8 digits");
    a.card.option = sub->add_option("--card", a.card.value, "Card number, up to 10 digits");
    a.cpf.option = sub->add_option("--cpf", a.cpf.value, "CPF digits");
    // Passed through as text, without validation, so the library decides how any other value is
    // treated.
    sub->add_option("--admin", a.user_kind, "0: ordinary employee, anything else: administrator")
        ->capture_default_str();
    sub->callback([&tool, &a, include] {
      // Both functions share one signature, so one argument list serves add-employee and
      // edit-employee.
      auto fn = include ? VX7100_CadastrarEmpregado : VX7100_AlterarDadosEmpregado;
      tool.Run([&](Workspace&) {
        // An absent password, card or CPF arrives as NULL. Name, PIS and user kind are always
        // passed as strings.
        return fn(tool.ip(), tool.key(), tool.port(), a.name.c_str(), a.password.get(),
                  a.card.get(), a.pis.c_str(), a.cpf.get(), a.user_kind.c_str());
      });
    });
  }
}

void AddFingerprints(Tool& tool) {
  static std::string pis, template_text, template_file;
  static int finger = 0;
  CLI::App* add = tool.Command("add-fingerprint", "Write one fingerprint template of an employee");
  add->add_option("--pis", pis, "The employee's PIS")->required();
  // CLI11 checks the range before the callback runs, so finger is always 0 to 9 here.
  add->add_option("--finger", finger, "Finger index 0 to 9")->required()->check(CLI::Range(0, 9));
  auto* text = add->add_option("--template", template_text, "The template as Base64 text");
  auto* file = add->add_option("--template-file", template_file, "A file holding the Base64 text")
                   ->check(CLI::ExistingFile);
  // The two options cannot be given together.
  text->excludes(file);
  add->callback([&tool, text] {
    // Without --template, the whole file replaces the template text byte for byte, including any
    // trailing newline.
    if (text->count() == 0) {
      std::ifstream in(template_file, std::ios::binary);
      template_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    tool.Run([&](Workspace&) {
      return VX7100_CadastrarDigitaisEmpregado(tool.ip(), tool.key(), tool.port(), pis.c_str(),
                                               finger, template_text.c_str());
    });
  });

  static std::string list_pis;
  static Optional list_dir;
  CLI::App* list = tool.Command("list-fingerprints", "Write one employee's templates into a file");
  list->add_option("pis", list_pis, "The employee's PIS")->required();
  list_dir.option = list->add_option("--dir", list_dir.value,
                                     "Output directory (default: the current directory)");
  list->callback([&tool] {
    tool.Run([&](Workspace& workspace) {
      // Without --dir the path is ".", which Absolute resolves to the start directory, not to the
      // scratch directory the call runs from.
      const std::string dir = workspace.Absolute(list_dir.get() != nullptr ? list_dir.value : ".");
      return VX7100_ListarDigitaisEmpregado(tool.ip(), tool.key(), tool.port(), list_pis.c_str(),
                                            dir.c_str());
    });
  });
}

void AddExports(Tool& tool) {
  static int type = 3;
  // These values apply when --nsr or --dir is absent.
  static int nsr = 0;
  static std::string dir = ".";
  CLI::App* sub =
      tool.Command("export-afd", "Write the clock's AFD records of one type into a file");
  sub->add_option("type", type, "AFD record type: 2 employer, 3 punches, 4 clock, 5 employees")
      ->required()
      ->check(CLI::IsMember({2, 3, 4, 5}));
  sub->add_option("--nsr", nsr, "First record number wanted")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  sub->add_option("--dir", dir, "Output directory (default: the current directory)");
  sub->callback([&tool] {
    // IsMember limits type to 2 through 5, so at() always finds a function here.
    static const std::map<int, ExportFn> kExports = {{2, VX7100_ExportaAFDRegistro2},
                                                     {3, VX7100_ExportaAFDRegistro3},
                                                     {4, VX7100_ExportaAFDRegistro4},
                                                     {5, VX7100_ExportaAFDRegistro5}};
    // Declared outside the lambdas so the watch can be made inside the call, once the directory is
    // resolved, and its result printed in on_success.
    std::optional<vx7100tool::ExportWatch> watch;
    std::optional<vx7100tool::ExportedFile> written;
    tool.Run(
        [&](Workspace& workspace) {
          const std::string out = workspace.Absolute(dir);
          // The watch records the directory before the export starts, so only files new or changed
          // by this call count. Progress goes to stderr only when stderr is a terminal.
          watch.emplace(out, vx7100tool::StderrIsTerminal());
          const int result =
              kExports.at(type)(tool.ip(), tool.key(), tool.port(), nsr, out.c_str());
          // Finish runs before the result returns to Run, so the progress line has ended before
          // anything else is printed.
          written = watch->Finish();
          return result;
        },
        [&](Workspace&) {
          if (written) {
            std::printf("%s\n%zu records\n", written->path.string().c_str(), written->records);
          } else {
            // A successful call that leaves no new or changed file is reported as finding no
            // records from the given NSR on.
            std::printf("no file written: no records from NSR %d on\n", nsr);
          }
        });
  });
}

// The subcommand names, for telling an unknown command from a usage error.
bool KnownCommand(CLI::App& app, const std::string& name) {
  // The filtered form of get_subcommands lists every registered subcommand, unlike the unfiltered
  // form in Run, which lists only parsed ones.
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->get_name() == name) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Tool tool;
  AddReads(tool);
  AddDateTime(tool);
  AddSettings(tool);
  AddEmployees(tool);
  AddFingerprints(tool);
  AddExports(tool);
  // This check runs before parse, so a misspelt command gets a short message and kExitUsage. An
  // argument starting with '-' is left to CLI11.
  if (argc > 1 && argv[1][0] != '-' && !KnownCommand(tool.app(), argv[1])) {
    std::fprintf(stderr, "vx7100: unknown command '%s'; 'vx7100 --help' lists the commands\n",
                 argv[1]);
    return kExitUsage;
  }
  try {
    // The subcommand callbacks, and so the library calls, run inside parse, and their exceptions
    // reach the handlers below.
    tool.app().parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --help-all, --version
    // Prints the help or version text and returns CLI11's success status.
    return tool.app().exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "vx7100: %s\n", e.what());
    // An unquoted date and time gives set-datetime an extra positional argument, which CLI11
    // reports as ExtrasError. Only that case gets the quoting hint.
    if (argc > 1 && std::string(argv[1]) == "set-datetime" && e.get_name() == "ExtrasError") {
      std::fprintf(stderr,
                   "vx7100: give the date and time as one argument, in quotes: "
                   "\"13/02/2026 08:05:00\"\n");
    }
    std::fprintf(stderr, "Run with --help for more information.\n");
    return kExitUsage;
  } catch (const std::exception& e) {
    // This includes the filesystem_error thrown when Workspace cannot make a scratch directory.
    std::fprintf(stderr, "vx7100: %s\n", e.what());
    return kExitFailure;
  }
  // The status Run derived from the library's result code.
  return tool.exit_code();
}
