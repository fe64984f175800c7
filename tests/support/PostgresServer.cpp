/*
 * Runs a throwaway PostgreSQL server for tests by starting the server programs as child processes.
 * The constructor makes a scratch directory, registers the ODBC driver when it is missing, runs
 * initdb, starts pg_ctl on a free loopback port and creates the database. Every child process goes
 * through Run, which appends its output to commands.log and, as root, switches to the server user
 * with runuser. If any step fails, both logs are folded into the thrown message before Shutdown
 * stops the server and deletes the scratch directory, which the destructor also does.
 */
#include "PostgresServer.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "LoopbackPort.h"

extern char** environ;

namespace pontalis::test {
namespace {

constexpr const char* kServerUser = "nobody";
constexpr const char* kOdbcDriver = "PostgreSQL Unicode";

bool IsRoot() { return geteuid() == 0; }

}  // namespace

std::filesystem::path PostgresServer::BinDir() {
  // A non-empty PONTALIS_PG_BIN wins; otherwise every folder under /usr/lib/postgresql that holds
  // bin/initdb is a candidate.
  if (const char* env = std::getenv("PONTALIS_PG_BIN"); env != nullptr && *env != '\0') return env;
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    if (std::filesystem::exists(entry.path() / "bin" / "initdb"))
      found.push_back(entry.path() / "bin");
  }
  if (found.empty()) throw std::runtime_error("PostgreSQL server programs not found");
  // Folders are named by major version ("15"); the newest wins.
  const auto version = [](const std::filesystem::path& bin) {
    // The folder name is turned into a number, so "9" sorts before "15" where a string sort would
    // not; a name that is not a number becomes 0 and sorts first.
    return std::atoi(bin.parent_path().filename().c_str());
  };
  std::sort(found.begin(), found.end(),
            [&](const auto& a, const auto& b) { return version(a) < version(b); });
  return found.back();
}

// Returns the child's exit code, or -1 when the spawn or the wait fails or the child ends by a
// signal.
int PostgresServer::Run(const std::vector<std::string>& argv, bool as_server_user) const {
  std::vector<std::string> full;
  if (as_server_user && IsRoot()) full = {"/usr/sbin/runuser", "-u", kServerUser, "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (auto& a : full) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (scratch_ / "commands.log").string();
  // stdout is appended to commands.log and stderr is duplicated onto it, so both streams land in
  // one file; stdin is /dev/null, so no command can wait for input.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH, so a bare name such as "odbcinst" is found.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A wait interrupted by a signal is retried; any other error gives up with -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PostgresServer::ServerLog() const {
  std::string text;
  for (const char* name : {"commands.log", "server.log"}) {
    std::ifstream file(scratch_ / name);
    std::stringstream content;
    content << file.rdbuf();
    text += std::string("--- ") + name + "\n" + content.str();
  }
  return text;
}

bool PostgresServer::TryStart(int port) {
  // -k puts the server's Unix socket in the scratch directory, and the durability settings are
  // turned off for speed. With -w -t 30, pg_ctl waits up to 30 seconds for the start.
  const std::string options = "-p " + std::to_string(port) + " -k " + scratch_.string() +
                              " -c listen_addresses=127.0.0.1 -c fsync=off"
                              " -c synchronous_commit=off -c full_page_writes=off";
  const int rc = Run({(BinDir() / "pg_ctl").string(), "-D", data_.string(), "-o", options, "-l",
                      (scratch_ / "server.log").string(), "-w", "-t", "30", "start"},
                     true);
  // port_ and running_ change only after a successful start, so a failed attempt leaves the object
  // as it was.
  if (rc != 0) return false;
  port_ = port;
  running_ = true;
  return true;
}

PostgresServer::PostgresServer(const std::string& database) : database_(database) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pontalis-pg-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  scratch_ = pattern;
  data_ = scratch_ / "data";
  try {
    if (IsRoot()) {
      const passwd* user = getpwnam(kServerUser);
      if (user == nullptr) throw std::runtime_error("no user " + std::string(kServerUser));
      // The scratch directory is handed to the server user so that initdb, run as that user, can
      // create the data directory inside it.
      if (chown(scratch_.c_str(), user->pw_uid, user->pw_gid) != 0) {
        throw std::runtime_error("chown of the scratch directory failed");
      }
    }
    // The driver manager must know the driver by name.
    if (Run({"odbcinst", "-q", "-d", "-n", kOdbcDriver}, false) != 0) {
      const auto tmpl = scratch_ / "driver.ini";
      std::ofstream(tmpl) << "[" << kOdbcDriver << "]\nDescription=PostgreSQL ODBC driver\n"
                          << "Driver=psqlodbcw.so\n";
      if (Run({"odbcinst", "-i", "-d", "-f", tmpl.string()}, false) != 0) {
        throw std::runtime_error("could not register the ODBC driver");
      }
    }
    if (Run({(BinDir() / "initdb").string(), "-D", data_.string(), "-U", "postgres", "-A", "trust",
             "-E", "UTF8", "--locale=C", "--no-sync"},
            true) != 0) {
      throw std::runtime_error("initdb failed");
    }
    // Another test may take the port between our probe and the start.
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) TryStart(FreeLoopbackPort());
    if (!running_) throw std::runtime_error("the server did not start");
    CreateDatabase(database_);
  } catch (const std::exception& e) {
    // The logs are read before Shutdown, because Shutdown deletes the scratch directory that holds
    // them.
    const std::string log = ServerLog();
    Shutdown();
    throw std::runtime_error(std::string(e.what()) + "\n" + log);
  }
}

PostgresServer::~PostgresServer() { Shutdown(); }

// Safe to call twice: the server is stopped only while running_ is set, and scratch_ is cleared
// once it is removed. Errors from the stop and the removal are ignored.
void PostgresServer::Shutdown() noexcept {
  if (running_) {
    Run({(BinDir() / "pg_ctl").string(), "-D", data_.string(), "-m", "immediate", "-w", "stop"},
        true);
    running_ = false;
  }
  std::error_code ignored;
  if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
  scratch_.clear();
}

void PostgresServer::CreateDatabase(const std::string& name) const {
  if (Run({(BinDir() / "createdb").string(), "-h", "127.0.0.1", "-p", std::to_string(port_), "-U",
           "postgres", name},
          true) != 0) {
    throw std::runtime_error("createdb " + name + " failed");
  }
}

std::string PostgresServer::OdbcConnectionString() const { return OdbcConnectionString(database_); }

std::string PostgresServer::OdbcConnectionString(const std::string& database) const {
  // The password is left empty; initdb ran with -A trust, so the server does not ask for one.
  return std::string("Driver={") + kOdbcDriver +
         "};Server=127.0.0.1;Port=" + std::to_string(port_) + ";Database=" + database +
         ";Uid=postgres;Pwd=;";
}

std::string PostgresServer::AdoConnectionString() const {
  return "Provider=MSDASQL;" + OdbcConnectionString();
}

}  // namespace pontalis::test
