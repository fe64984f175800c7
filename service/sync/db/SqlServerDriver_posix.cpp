#include "sync/db/ConnectionString.h"
#include "sync/db/SqlServerDriver.h"

namespace pontalis::db {

// FreeTDS takes the port as its own attribute and a named instance as
// host\instance; TDS 7.4 is what SQL Server 2012 and later speak. Text
// crosses as UTF-8 between the driver and the wide ODBC calls.
std::string SqlServerOdbcTarget(const SqlServerAddress& address) {
  std::string server = address.host;
  if (!address.instance.empty()) server += "\\" + address.instance;
  std::string text = "Driver={FreeTDS};Server=" + OdbcValue(server) + ";";
  if (!address.port.empty()) {
    text += "Port=" + OdbcValue(address.port) + ";";
  } else if (address.instance.empty()) {
    text += "Port=1433;";
  }
  text += "TDS_Version=7.4;ClientCharset=UTF-8;";
  return text;
}

}  // namespace pontalis::db
