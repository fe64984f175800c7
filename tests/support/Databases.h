#pragma once

#include <filesystem>
#include <string>

#include "PostgresServer.h"
#include "TestDirs.h"

namespace pontalis::test {

// Creates a SQLite database file with the six tables of sql/sqlite/schema.sql.
void CreateSqliteDatabase(const std::filesystem::path& file);

// "Provider=SQLite;Data Source=<file>"
std::string SqliteConnectionString(const std::filesystem::path& file);

// Runs every statement of a script through an ADO connection string.
void ApplyScript(const std::string& connection_string, const std::filesystem::path& script);

// A PostgreSQL server for the whole test program, started on first use with
// the six tables of sql/postgresql/schema.sql in its database.
PostgresServer& SharedPostgres();

// Deletes every row of the six tables and restarts the queue's IDs.
void EmptyTables(const std::string& connection_string);

}  // namespace pontalis::test
