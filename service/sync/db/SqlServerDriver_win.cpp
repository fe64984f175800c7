#include <windows.h>

#include <array>

#include "sync/db/ConnectionString.h"
#include "sync/db/SqlServerDriver.h"

namespace pontalis::db {
namespace {

// Newest first. "SQL Server" comes with every Windows; the others are
// installed with SQL Server or its client tools.
constexpr std::array<const char*, 5> kDrivers = {
    "ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server",
    "ODBC Driver 13 for SQL Server", "SQL Server Native Client 11.0", "SQL Server"};

bool DriverInstalled(const char* name) {
  DWORD size = 0;
  return RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", name,
                      RRF_RT_REG_SZ, nullptr, nullptr, &size) == ERROR_SUCCESS;
}

}  // namespace

// The newest SQL Server driver installed. A port goes after the server name
// with a comma, a named instance with a backslash.
std::string SqlServerOdbcTarget(const SqlServerAddress& address) {
  const char* driver = kDrivers.back();
  for (const char* candidate : kDrivers) {
    if (DriverInstalled(candidate)) {
      driver = candidate;
      break;
    }
  }
  std::string server = address.host;
  if (!address.instance.empty()) server += "\\" + address.instance;
  if (!address.port.empty()) server += "," + address.port;
  std::string text = std::string("Driver={") + driver + "};Server=" + OdbcValue(server) + ";";
  // Driver 18 encrypts and checks the certificate unless told otherwise; the
  // OLE DB provider this replaces did neither unless the server demanded it.
  if (driver == kDrivers.front()) text += "Encrypt=Optional;";
  return text;
}

}  // namespace pontalis::db
