#pragma once

#include <string>

namespace pontalis {

// Which database a connection string names, for a person: the provider and
// the server or file, and the database where there is one, never the user or
// the password. For example "SQLite /opt/pontalis/Pontalis.db",
// "SQLOLEDB.1 srv01,1433 banco Ponto" or
// "MSDASQL {PostgreSQL Unicode} 127.0.0.1:5432 banco ponto". A relative
// SQLite file is taken from `base_directory`, as the database layer does.
std::string DescribeDatabase(const std::string& connection_string,
                             const std::string& base_directory);

}  // namespace pontalis
