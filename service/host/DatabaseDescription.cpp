/*
 * Builds a readable summary of a connection string. It parses the string and takes the provider,
 * MSDASQL when none is named. It then appends either the SQLite file, joined to the base directory
 * when relative, or the driver, DSN, server with port, and database. User and password keys are
 * never read.
 */
#include "host/DatabaseDescription.h"

#include <cctype>
#include <exception>
#include <filesystem>

#include "sync/db/ConnectionString.h"

namespace pontalis {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string DescribeDatabase(const std::string& connection_string,
                             const std::string& base_directory) {
  // Empty and unparsable strings get fixed Portuguese labels instead of a description.
  if (connection_string.empty()) return "não configurado";
  db::ConnectionString parsed;
  try {
    parsed = db::ConnectionString::Parse(connection_string);
  } catch (const std::exception&) {
    return "cadeia de conexão inválida";
  }
  std::string provider = parsed.Get("Provider").value_or("");
  if (provider.empty()) provider = "MSDASQL";
  std::string text = provider;
  auto add = [&text](const std::string& part) {
    if (!part.empty()) text += " " + part;
  };

  if (Upper(provider) == "SQLITE") {
    const std::string file = parsed.GetAny({"Data Source", "Database"}).value_or("");
    // base_directory is joined as plain text, so it needs a trailing separator, as in
    // "/opt/pontalis/" plus "Pontalis.db".
    if (!file.empty() && std::filesystem::path(file).is_relative()) {
      add(base_directory + file);
    } else {
      add(file);
    }
    return text;
  }
  if (auto driver = parsed.Get("Driver")) add("{" + *driver + "}");
  if (auto dsn = parsed.Get("DSN")) add("DSN=" + *dsn);
  std::string server =
      parsed.GetAny({"Data Source", "Server", "Address", "Addr", "Network Address"}).value_or("");
  if (auto port = parsed.Get("Port"); port && !server.empty()) server += ":" + *port;
  add(server);
  if (auto database = parsed.GetAny({"Initial Catalog", "Database"})) add("banco " + *database);
  return text;
}

}  // namespace pontalis
