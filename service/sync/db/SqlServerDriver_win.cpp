#include <windows.h>

#include <array>

#include "sync/db/ConnectionString.h"
#include "sync/db/SqlServerDriver.h"

namespace pontalis::db {
namespace {

// The SQL Server drivers of the system's ODBC driver manager, newest first.
// "SQL Server" comes with every Windows; the others are installed apart.
struct Driver {
  const char* name;
  const char* options;  // what the driver needs beyond server and login
};
constexpr std::array<Driver, 4> kDrivers{{
    {"ODBC Driver 18 for SQL Server", "Encrypt=Optional;"},  // 18 would demand TLS
    {"ODBC Driver 17 for SQL Server", ""},
    {"SQL Server Native Client 11.0", ""},
    {"SQL Server", ""},
}};

bool DriverInstalled(const char* name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  char value[32] = {};
  DWORD size = sizeof(value) - 1;
  DWORD type = 0;
  const LONG rc =
      ::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  ::RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_SZ && std::string(value) == "Installed";
}

const Driver& PreferredDriver() {
  for (const Driver& driver : kDrivers) {
    if (DriverInstalled(driver.name)) return driver;
  }
  return kDrivers.back();  // the system's own; its absence is reported by the connect
}

}  // namespace

// The Windows drivers take the server as host[\instance][,port].
std::string SqlServerOdbcTarget(const SqlServerAddress& address) {
  const Driver& driver = PreferredDriver();
  std::string server = address.host;
  if (!address.instance.empty()) server += "\\" + address.instance;
  if (!address.port.empty()) server += "," + address.port;
  return std::string("Driver={") + driver.name + "};Server=" + OdbcValue(server) + ";" +
         driver.options;
}

}  // namespace pontalis::db
