#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pontalis::test {

// A PostgreSQL server of the test's own: initdb into a scratch directory,
// started on a free loopback port, stopped and removed in the destructor.
// Tests run as root in CI and PostgreSQL refuses root, so as root the server
// runs as the unprivileged user "nobody", which owns the scratch directory.
// Reached through the psqlODBC driver "PostgreSQL Unicode", which is
// registered with the ODBC driver manager when it is not yet.
class PostgresServer {
 public:
  // Starts the server and creates `database`; throws std::runtime_error with
  // the server's log when anything fails.
  explicit PostgresServer(const std::string& database = "pontalis");
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;
  ~PostgresServer();

  int port() const { return port_; }
  const std::string& database() const { return database_; }
  // "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=...;Database=...;..."
  std::string OdbcConnectionString() const;
  std::string OdbcConnectionString(const std::string& database) const;
  // The same as ADO wants it: "Provider=MSDASQL;" followed by the above.
  std::string AdoConnectionString() const;

  void CreateDatabase(const std::string& name) const;

  // Folder of initdb, pg_ctl and the other server programs.
  static std::filesystem::path BinDir();

 private:
  int Run(const std::vector<std::string>& argv, bool as_server_user) const;
  std::string ServerLog() const;
  bool TryStart(int port);
  void Shutdown() noexcept;

  std::filesystem::path scratch_;
  std::filesystem::path data_;
  std::string database_;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace pontalis::test
