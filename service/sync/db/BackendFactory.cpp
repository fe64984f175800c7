/*
 * Turns an ADO-style connection string into a backend choice and opens that backend. ResolveTarget
 * parses the string, reads the login time-out and dispatches on the provider. SQLite gets a file
 * path, and SQL Server providers get an ODBC string rebuilt from ADO keys. MSDASQL, or no
 * provider, passes the remaining keys through as ODBC. OpenBackend then opens SQLite or ODBC from
 * the target, falling back to a default login time-out when the string named none; the query
 * time-out is not read from the string and comes only from the target's field.
 */
#include "sync/db/BackendFactory.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/ExecutablePath.h"
#include "sync/db/ConnectionString.h"
#include "sync/db/DatabaseError.h"
#include "sync/db/OdbcBackend.h"
#include "sync/db/ResultSet.h"
#include "sync/db/SqlServerDriver.h"
#include "sync/db/SqliteBackend.h"

namespace pontalis::db {
namespace {

// Unknown makes ResolveTarget throw, naming the provider text.
enum class Provider { Sqlite, Odbc, SqlServer, Unknown };

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "SQLOLEDB.1" and "SQLOLEDB" name the same provider.
Provider ProviderOf(const std::string& name) {
  // Only the part before the first dot counts; an empty provider means ODBC, as in ADO.
  std::string base = Upper(name);
  const auto dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  if (base.empty() || base == "MSDASQL") return Provider::Odbc;
  if (base == "SQLITE") return Provider::Sqlite;
  // MSOLEDBSQL and SQLNCLI match as prefixes, so versioned names such as "SQLNCLI11" qualify.
  if (base == "SQLOLEDB" || base.rfind("MSOLEDBSQL", 0) == 0 || base.rfind("SQLNCLI", 0) == 0) {
    return Provider::SqlServer;
  }
  return Provider::Unknown;
}

// Anything else, "false" included, leaves user and password in use.
bool IsTrue(const std::string& value) {
  const std::string v = Upper(value);
  return v == "SSPI" || v == "TRUE" || v == "YES";
}

int LoginTimeout(const ConnectionString& parsed) {
  const auto text = parsed.GetAny({"Connect Timeout", "Connection Timeout"});
  if (!text) return 0;
  int seconds = 0;
  // Any non-digit, such as a sign or a space, makes the whole value count as unnamed (0). The
  // running value is capped at 3600 after each digit, so "99999" goes 9, 99, 999, 3600 and never
  // overflows.
  for (char c : *text) {
    if (c < '0' || c > '9') return 0;
    seconds = std::min(seconds * 10 + (c - '0'), 3600);
  }
  return seconds;
}

// "tcp:host,port", "host\instance", "(local)" and "." as ADO accepts them.
SqlServerAddress ParseDataSource(std::string source) {
  SqlServerAddress address;
  // The prefix is dropped in any case; the port after the comma is split off before the instance
  // after the backslash, so "tcp:srv\inst,1433" gives host srv, instance inst, port 1433.
  if (Upper(source.substr(0, 4)) == "TCP:") source.erase(0, 4);
  const auto comma = source.find(',');
  if (comma != std::string::npos) {
    address.port = source.substr(comma + 1);
    source.resize(comma);
  }
  const auto slash = source.find('\\');
  if (slash != std::string::npos) {
    address.instance = source.substr(slash + 1);
    source.resize(slash);
  }
  if (source.empty() || source == "." || Upper(source) == "(LOCAL)") source = "localhost";
  address.host = source;
  return address;
}

std::string SqlServerOdbcString(const ConnectionString& parsed) {
  std::string text = SqlServerOdbcTarget(ParseDataSource(
      parsed.GetAny({"Data Source", "Server", "Address", "Addr", "Network Address"}).value_or("")));
  if (auto database = parsed.GetAny({"Initial Catalog", "Database"})) {
    text += "Database=" + OdbcValue(*database) + ";";
  }
  const auto integrated = parsed.GetAny({"Integrated Security", "Trusted_Connection"});
  // With integrated security on, user and password are left out even when the string gives them.
  if (integrated && IsTrue(*integrated)) {
    text += "Trusted_Connection=Yes;";
  } else {
    if (auto user = parsed.GetAny({"User ID", "UID", "User"})) {
      text += "UID=" + OdbcValue(*user) + ";";
    }
    if (auto password = parsed.GetAny({"Password", "PWD"})) {
      text += "PWD=" + OdbcValue(*password) + ";";
    }
  }
  // Only the application name is carried over; other ADO keys are dropped here.
  if (auto app = parsed.Get("Application Name")) text += "APP=" + OdbcValue(*app) + ";";
  return text;
}

// Everything but the ADO-only keys, with ADO's names for the common
// attributes turned into ODBC's.
std::string PassThroughOdbcString(const ConnectionString& parsed) {
  static const std::pair<const char*, const char*> kRenames[] = {
      {"Data Source", "DSN"},
      {"User ID", "UID"},
      {"Password", "PWD"},
      {"Initial Catalog", "DATABASE"},
  };
  std::string text;
  // Extended Properties goes first and ends in ';', so its keys come before the rest.
  if (auto extended = parsed.Get("Extended Properties")) {
    text = *extended;
    if (!text.empty() && text.back() != ';') text += ";";
  }
  for (const auto& [key, value] : parsed.Pairs()) {
    // Time-out keys are left out because LoginTimeout already carries them in the target.
    if (SameName(key, "Provider") || SameName(key, "Extended Properties") ||
        SameName(key, "Persist Security Info") || SameName(key, "Connect Timeout") ||
        SameName(key, "Connection Timeout")) {
      continue;
    }
    std::string name = key;
    // Keys outside the four renames keep their own spelling, so "Driver" or "Server" pass as
    // written.
    for (const auto& [ado, odbc] : kRenames) {
      if (SameName(key, ado)) name = odbc;
    }
    text += name + "=" + OdbcValue(value) + ";";
  }
  return text;
}

}  // namespace

BackendTarget ResolveTarget(const std::string& connection_string) {
  const ConnectionString parsed = ConnectionString::Parse(connection_string);
  // A string with no key-value pairs at all is refused before the provider is looked at.
  if (parsed.Pairs().empty()) throw DatabaseError("A cadeia de conexão está vazia");
  const std::string provider_name = parsed.Get("Provider").value_or("");
  BackendTarget target;
  target.login_timeout_seconds = LoginTimeout(parsed);
  switch (ProviderOf(provider_name)) {
    case Provider::Sqlite: {
      auto path = parsed.GetAny({"Data Source", "Database"});
      if (!path || path->empty()) {
        throw DatabaseError("Provider=SQLite sem \"Data Source\" na cadeia de conexão");
      }
      target.kind = BackendTarget::Kind::Sqlite;
      // A service starts in a system folder; a bare file name means the one
      // beside the program, as the connection library's default does.
      target.sqlite_path =
          std::filesystem::path(*path).is_relative() ? ExecutableDirectory() + *path : *path;
      return target;
    }
    case Provider::SqlServer:
      target.kind = BackendTarget::Kind::Odbc;
      target.odbc_connection_string = SqlServerOdbcString(parsed);
      return target;
    case Provider::Odbc:
      target.kind = BackendTarget::Kind::Odbc;
      target.odbc_connection_string = PassThroughOdbcString(parsed);
      // Empty when the string held nothing but skipped ADO keys, e.g. just "Provider=MSDASQL".
      if (target.odbc_connection_string.empty()) {
        throw DatabaseError("Provider=MSDASQL sem cadeia de conexão ODBC");
      }
      return target;
    case Provider::Unknown:
      break;
  }
  // Reached only for Provider::Unknown.
  throw DatabaseError("Provedor não suportado: " + provider_name);
}

std::unique_ptr<BackendConnection> OpenBackend(const BackendTarget& target) {
  // SQLite takes none of the time-outs here.
  if (target.kind == BackendTarget::Kind::Sqlite) return OpenSqlite(target.sqlite_path);
  OdbcTimeouts timeouts;
  // A login time-out of 0, meaning none or an invalid one in the string, falls back to the
  // default: "Connect Timeout=30" gives 30, none gives 15.
  timeouts.login_seconds =
      target.login_timeout_seconds > 0 ? target.login_timeout_seconds : kDefaultLoginTimeoutSeconds;
  timeouts.query_seconds = target.query_timeout_seconds;
  return OpenOdbc(target.odbc_connection_string, timeouts);
}

}  // namespace pontalis::db
