// vx7100: runs one exported function of the device library against one clock
// and prints its result. Each subcommand maps to one function.
#include <Vexor7100.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

const char* Meaning(int result) {
  switch (result) {
    case VX7100_OK:
      return "success";
    case VX7100_ERRO_SESSAO:
      return "no session: the clock did not answer or refused the session";
    case VX7100_ERRO_OPERACAO:
      return "the operation failed: refused by the clock or no reply";
    case VX7100_ERRO_DIRETORIO:
      return "the directory does not exist";
    case VX7100_ERRO_ARQUIVO:
      return "the output file could not be created";
    case VX7100_ERRO_ARGUMENTO:
      return "invalid argument";
    case VX7100_ERRO_DESCONEXAO:
      return "the clock did not acknowledge the session close";
    case VX7100_ERRO_INESPERADO:
      return "unexpected failure";
    default:
      return "unknown result code";
  }
}

// The three leading arguments of every function.
struct Clock {
  std::string ip;
  std::string key = "0";
  std::string port = "0";
};

// A text option that the library receives as NULL when it was not given, so
// that the library's own placeholder applies.
struct Optional {
  std::string value;
  CLI::Option* option = nullptr;
  const char* get() const {
    return option != nullptr && option->count() > 0 ? value.c_str() : nullptr;
  }
};

class Tool {
 public:
  Tool() : app_("Drives a VX7100 time clock through the Vexor7100 library.") {
    app_.require_subcommand(1);
    app_.set_help_all_flag("--help-all", "Print the help of every subcommand");
  }

  CLI::App& app() { return app_; }
  int exit_code() const { return exit_code_; }

  // A subcommand with the --ip, --key and --port options.
  CLI::App* Command(const std::string& name, const std::string& description) {
    CLI::App* sub = app_.add_subcommand(name, description);
    sub->add_option("--ip", clock_.ip, "Clock address, dotted IPv4")->required();
    sub->add_option("--key", clock_.key, "Access key, decimal digits (0: none)")
        ->capture_default_str();
    sub->add_option("--port", clock_.port, "UDP port (0: the default port 4370)")
        ->capture_default_str();
    return sub;
  }

  const char* ip() const { return clock_.ip.c_str(); }
  const char* key() const { return clock_.key.c_str(); }
  const char* port() const { return clock_.port.c_str(); }

  // Prints the result code with its meaning and keeps the exit status.
  void Report(int result) {
    std::printf("result %d: %s\n", result, Meaning(result));
    exit_code_ = result == VX7100_OK ? 0 : 1;
  }

 private:
  CLI::App app_;
  Clock clock_;
  int exit_code_ = 1;
};

using TextFn = int (*)(const char*, const char*, const char*, char*);
using CountFn = int (*)(const char*, const char*, const char*, int*);
using SetFn = int (*)(const char*, const char*, const char*, const char*);
using ExportFn = int (*)(const char*, const char*, const char*, int, const char*);

void AddReads(Tool& tool) {
  struct Read {
    const char* name;
    const char* description;
    TextFn fn;
  };
  static const Read kReads[] = {
      {"employer", "Read the employer record", VX7100_RecuperarDadosEmpregador},
      {"model", "Read the clock's model", VX7100_RecuperarModeloEquipamento},
      {"serial", "Read the clock's serial number", VX7100_RecuperarNumeroSerie},
      {"mac", "Read the clock's MAC address", VX7100_RecuperarMacAddress},
      {"firmware", "Read the firmware version", VX7100_RecuperarVersaoFirmware},
      {"ip", "Read the clock's IP address", VX7100_RecuperarEnderecoIP},
      {"gateway", "Read the clock's gateway", VX7100_RecuperarGateWay},
      {"datetime", "Read the clock's date and time", VX7100_RecuperarDataHoraEquipamento},
      {"status", "Read the clock's status (OK or FALHA)", VX7100_RecuperarStatusEquipamento},
      {"manufacturer", "Read the manufacturer data", VX7100_RecuperarDadosFabricante},
  };
  for (const Read& read : kReads) {
    tool.Command(read.name, read.description)->callback([&tool, &read] {
      char text[VX7100_TAMANHO_TEXTO] = {};
      const int result = read.fn(tool.ip(), tool.key(), tool.port(), text);
      if (result > 0) std::printf("%s\n", text);
      tool.Report(result);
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
      int value = 0;
      const int result = count.fn(tool.ip(), tool.key(), tool.port(), &value);
      if (result >= 0) std::printf("%d\n", value);
      tool.Report(result);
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
  };
  static const Set kSets[] = {
      {"set-ip", "Give the clock a new IP address", "address", "New dotted IPv4 address",
       VX7100_ConfigurarEnderecoIP},
      {"set-gateway", "Set the clock's gateway", "gateway", "Gateway, dotted IPv4",
       VX7100_ConfigurarGateWay},
      {"set-netmask", "Set the clock's network mask", "mask", "Network mask, dotted IPv4",
       VX7100_ConfigurarMascaraRede},
      {"set-key", "Set the clock's access key", "new-key", "New access key, up to 6 digits",
       VX7100_ConfigurarComunicacaoComSenha},
      {"delete-employee", "Delete an employee", "pis", "The employee's PIS",
       VX7100_ExcluirEmpregado},
      {"delete-fingerprints", "Delete every fingerprint template of an employee", "pis",
       "The employee's PIS", VX7100_ExcluirDigitaisEmpregado},
      {"list-employees", "Write the employee list file into a directory", "dir", "Output directory",
       VX7100_ListarEmpregadosCadastrados},
      {"list-all-fingerprints", "Write the list of all templates into a directory", "dir",
       "Output directory", VX7100_ListarTodasDigitaisCadastradas},
  };
  static std::map<std::string, std::string> values;
  for (const Set& set : kSets) {
    CLI::App* sub = tool.Command(set.name, set.description);
    sub->add_option(set.value_name, values[set.name], set.value_help)->required();
    sub->callback([&tool, &set] {
      tool.Report(set.fn(tool.ip(), tool.key(), tool.port(), values[set.name].c_str()));
    });
  }

  static Optional when;
  CLI::App* datetime = tool.Command("set-datetime", "Set the clock's date and time");
  when.option = datetime->add_option("when", when.value,
                                     "YYYYMMDDhhmmss; when absent, the computer's local time");
  datetime->callback([&tool] {
    tool.Report(
        VX7100_ConfigurarDataHoraEquipamento(tool.ip(), tool.key(), tool.port(), when.get()));
  });

  tool.Command("revoke-admins", "Revoke every administrator privilege")->callback([&tool] {
    tool.Report(VX7100_RevogarPrivilegiosAdministrativos(tool.ip(), tool.key(), tool.port()));
  });

  static std::string name, kind = "cnpj", document, address;
  static Optional cei;
  CLI::App* employer = tool.Command("set-employer", "Write the employer record");
  employer->add_option("--name", name, "Employer name")->required();
  employer->add_option("--kind", kind, "Document kind")
      ->check(CLI::IsMember({"cnpj", "cpf"}))
      ->capture_default_str();
  employer->add_option("--document", document, "CNPJ or CPF digits")->required();
  cei.option = employer->add_option("--cei", cei.value, "CEI");
  employer->add_option("--address", address, "Employer address")->required();
  employer->callback([&tool] {
    tool.Report(VX7100_ConfigurarEmpregador(tool.ip(), tool.key(), tool.port(), name.c_str(),
                                            kind == "cnpj" ? "0" : "1", document.c_str(), cei.get(),
                                            address.c_str()));
  });
}

void AddEmployees(Tool& tool) {
  struct EmployeeArgs {
    std::string name, pis, user_kind = "0";
    Optional password, card, cpf;
  };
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
    sub->add_option("--admin", a.user_kind, "0: ordinary employee, anything else: administrator")
        ->capture_default_str();
    sub->callback([&tool, &a, include] {
      auto fn = include ? VX7100_CadastrarEmpregado : VX7100_AlterarDadosEmpregado;
      tool.Report(fn(tool.ip(), tool.key(), tool.port(), a.name.c_str(), a.password.get(),
                     a.card.get(), a.pis.c_str(), a.cpf.get(), a.user_kind.c_str()));
    });
  }
}

void AddFingerprints(Tool& tool) {
  static std::string pis, template_text, template_file;
  static int finger = 0;
  CLI::App* add = tool.Command("add-fingerprint", "Write one fingerprint template of an employee");
  add->add_option("--pis", pis, "The employee's PIS")->required();
  add->add_option("--finger", finger, "Finger index 0 to 9")->required();
  auto* text = add->add_option("--template", template_text, "The template as Base64 text");
  auto* file = add->add_option("--template-file", template_file, "A file holding the Base64 text")
                   ->check(CLI::ExistingFile);
  text->excludes(file);
  add->callback([&tool, text] {
    if (text->count() == 0) {
      std::ifstream in(template_file, std::ios::binary);
      template_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    tool.Report(VX7100_CadastrarDigitaisEmpregado(tool.ip(), tool.key(), tool.port(), pis.c_str(),
                                                  finger, template_text.c_str()));
  });

  static std::string list_pis;
  static Optional list_dir;
  CLI::App* list = tool.Command("list-fingerprints", "Write one employee's templates into a file");
  list->add_option("pis", list_pis, "The employee's PIS")->required();
  list_dir.option = list->add_option("--dir", list_dir.value, "Output directory");
  list->callback([&tool] {
    tool.Report(VX7100_ListarDigitaisEmpregado(tool.ip(), tool.key(), tool.port(), list_pis.c_str(),
                                               list_dir.get()));
  });
}

void AddExports(Tool& tool) {
  static int type = 3;
  static int nsr = 0;
  static Optional dir;
  CLI::App* sub =
      tool.Command("export-afd", "Write the clock's AFD records of one type into a file");
  sub->add_option("type", type, "AFD record type: 2 employer, 3 punches, 4 clock, 5 employees")
      ->required()
      ->check(CLI::IsMember({2, 3, 4, 5}));
  sub->add_option("--nsr", nsr, "First record number wanted")->capture_default_str();
  dir.option = sub->add_option("--dir", dir.value, "Output directory");
  sub->callback([&tool] {
    static const std::map<int, ExportFn> kExports = {{2, VX7100_ExportaAFDRegistro2},
                                                     {3, VX7100_ExportaAFDRegistro3},
                                                     {4, VX7100_ExportaAFDRegistro4},
                                                     {5, VX7100_ExportaAFDRegistro5}};
    tool.Report(kExports.at(type)(tool.ip(), tool.key(), tool.port(), nsr, dir.get()));
  });
}

}  // namespace

int main(int argc, char** argv) {
  Tool tool;
  AddReads(tool);
  AddSettings(tool);
  AddEmployees(tool);
  AddFingerprints(tool);
  AddExports(tool);
  CLI11_PARSE(tool.app(), argc, argv);
  return tool.exit_code();
}
