// The real program in a temp dir of its own, with SQLite, the connection
// library stand-in and VX7100 simulators on loopback, for the tests of the
// operator's view of a running service.
#pragma once

#include <sys/socket.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "Databases.h"
#include "LoopbackPort.h"
#include "ProgramRunner.h"
#include "Simulator.h"
#include "drivers/HttpClient.h"
#include "status/TimeText.h"
#include "sync/db/Connection.h"

namespace status_test {

using namespace program_test;
using pontalis::test::FreeLoopbackPort;
using Json = nlohmann::ordered_json;

class ServiceRig {
 public:
  // The constructor copies the connection library next to the program and writes Vexor7100.ini
  // with TIMEOUT=1. It creates the SQLite database with model rows 1 to 4, which AddClock's
  // id_modelo refers to. The endpoint port is picked here so that Env() and Http() agree on it.
  ServiceRig() {
    InstallProgram(dir);
    fs::copy_file(VARZO_CON_LIB, dir.path() / fs::path(VARZO_CON_LIB).filename());
    std::ofstream(dir.File("Vexor7100.ini")) << "TIMEOUT=1\n";
    pontalis::test::CreateSqliteDatabase(dir.File("Pontalis.db"));
    Sql("INSERT INTO REP_MODELO (ID_MODELO, DESCRICAO) VALUES (1, 'VX7100'), (2, 'VX7100-IN'), "
        "(3, 'IDCLASS'), (4, 'IDCLASS671')");
    endpoint_port = FreeLoopbackPort(SOCK_STREAM);
  }

  // A fresh connection for each statement; nothing stays open between calls.
  void Sql(const std::string& sql) {
    pontalis::db::Connection connection;
    connection.SetConnectionString(pontalis::test::SqliteConnectionString(dir.File("Pontalis.db")));
    connection.Open();
    connection.Execute(sql);
  }

  long long Count(const std::string& table) {
    pontalis::db::Connection connection;
    connection.SetConnectionString(pontalis::test::SqliteConnectionString(dir.File("Pontalis.db")));
    connection.Open();
    // rows.at(0).at(0) throws if the query returns no row.
    return connection.Execute("SELECT COUNT(*) FROM " + table).rows.at(0).at(0).AsInteger();
  }

  // Two rows per clock: one in REP_EQUIPAMENTO marked in use with 'T', and one in REP_REDE with
  // the address and the port stored as text.
  void AddClock(int id_modelo, const std::string& serial, const std::string& ip, uint16_t port) {
    Sql("INSERT INTO REP_EQUIPAMENTO (ID_MODELO, NUMERO_SERIE, CHK_EM_USO) VALUES (" +
        std::to_string(id_modelo) + ", '" + serial + "', 'T')");
    Sql("INSERT INTO REP_REDE (ENDERECO_IP, PORTA, ID_MODELO, NUMERO_SERIE) VALUES ('" + ip +
        "', '" + std::to_string(port) + "', " + std::to_string(id_modelo) + ", '" + serial + "')");
  }

  // A simulator playing the VX7100 clock `serial`, on `port` (0: any).
  vxsim::Simulator& AddSimulator(const std::string& serial, uint16_t port = 0) {
    vxsim::Config config;
    config.serial_number = serial;
    // Port 0 lets the simulator choose; its Port() reports the real one after Start.
    config.port = port;
    // unique_ptr keeps each simulator at a fixed address, so references returned earlier survive
    // later push_backs.
    simulators.push_back(std::make_unique<vxsim::Simulator>(config));
    simulators.back()->Start();
    return *simulators.back();
  }

  std::vector<std::string> Env() const {
    std::vector<std::string> env = extra_env;
    bool address = false;
    // An address given in extra_env wins. Otherwise the program listens on the port that Http()
    // and WaitForEndpoint() connect to.
    for (const std::string& e : env) address |= e.rfind("PONTALIS_STATUS_ADDRESS=", 0) == 0;
    if (!address)
      env.push_back("PONTALIS_STATUS_ADDRESS=127.0.0.1:" + std::to_string(endpoint_port));
    return env;
  }

  std::unique_ptr<Program> Run(const std::vector<std::string>& args, const std::string& out,
                               ProgramOptions options = {}) {
    // Any env set in the caller's options is replaced by Env().
    options.env = Env();
    options.stdout_path = dir.File(out);
    return std::make_unique<Program>(dir, args, options);
  }

  // The operator's token of this install, as the service made it; empty
  // before it did.
  std::string Token() const {
    const std::string text = ReadAll(dir.File("Pontalis.token"));
    const size_t at = text.find("token=");
    if (at == std::string::npos) return {};
    // The token is the text after "token=" up to the newline: "token=abc\n" gives "abc". Without a
    // newline, find returns npos and the rest of the file is taken.
    return text.substr(at + 6, text.find('\n', at) - at - 6);
  }

  // Runs a command to its end; its exit status, its stdout in `out`.
  int Command(const std::vector<std::string>& args, std::string* out = nullptr,
              std::chrono::milliseconds limit = kWaitLimit, ProgramOptions options = {}) {
    // Each command writes its own numbered file (command1.out, command2.out, and so on), so
    // outputs never mix, and out is read only after the program ended.
    const std::string name = "command" + std::to_string(++commands_) + ".out";
    auto program = Run(args, name, std::move(options));
    const int status = program->Wait(limit);
    if (out != nullptr) *out = ReadAll(dir.File(name));
    return status;
  }

  // The running service, its cycles logged.
  void StartService(const std::vector<std::string>& args) {
    // --verbose comes first so the "Debug :" cycle lines reach the log, which CompletedCycles
    // counts.
    std::vector<std::string> all = {"--verbose"};
    all.insert(all.end(), args.begin(), args.end());
    service = Run(all, "service.out");
  }

  size_t CompletedCycles() const {
    size_t n = 0;
    for (const auto& line : LogLines(dir)) {
      // Only log lines whose body begins with the cycle-completed message are counted.
      n += Body(line).rfind("Debug : Ciclo concluído aos ", 0) == 0 ? 1 : 0;
    }
    return n;
  }

  bool WaitForCycles(size_t n, std::chrono::milliseconds limit = 30s) {
    return WaitFor([&] { return CompletedCycles() >= n; }, limit);
  }

  // With the install's own token unless another (or "" for none) is given.
  pontalis::HttpResponse Http(const std::string& method, const std::string& path,
                              std::optional<std::string> body = {},
                              std::optional<std::string> token = std::nullopt) {
    pontalis::HttpRequest request;
    request.method = method;
    request.url = "http://127.0.0.1:" + std::to_string(endpoint_port) + path;
    request.body = std::move(body);
    // std::nullopt means the install's own token. An empty string means no Authorization header at
    // all, as does an empty install token before the service has written one.
    const std::string bearer = token ? *token : Token();
    if (!bearer.empty()) request.headers.emplace_back("Authorization", "Bearer " + bearer);
    request.timeout_ms = 20000;
    return pontalis::MakeHttpClient()->Execute(request);
  }

  bool WaitForEndpoint() {
    return WaitFor([&] {
      try {
        // Until the service listens, Execute throws on the refused connection, which counts as not
        // ready yet.
        return Http("GET", "/api/status").status == 200;
      } catch (const std::exception&) {
        return false;
      }
    });
  }

  Json Status() { return Json::parse(Http("GET", "/api/status").body); }

  // Stops the service and waits for its end.
  int StopService() {
    // Returns -1 when no service was started. The reset makes the destructor's second call do
    // nothing.
    if (!service) return -1;
    service->Signal(SIGTERM);
    const int status = service->Wait();
    service.reset();
    return status;
  }

  // The service is stopped before the members, among them dir and simulators, are destroyed.
  ~ServiceRig() { StopService(); }

  TempDir dir;
  uint16_t endpoint_port = 0;
  std::vector<std::string> extra_env;
  std::vector<std::unique_ptr<vxsim::Simulator>> simulators;
  std::unique_ptr<Program> service;

 private:
  int commands_ = 0;
};

// The pointer points into status, so it is valid only while status lives. It is nullptr when no
// clock has that serial.
inline const Json* ClockBySerial(const Json& status, const std::string& serial) {
  for (const Json& c : status["clocks"]) {
    if (c["serial"] == serial) return &c;
  }
  return nullptr;
}

}  // namespace status_test
