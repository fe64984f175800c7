/*
 * Tests DescribeDatabase, which turns a connection string into a short text naming the provider
 * and the server, file or DSN, leaving out user and password. A relative SQLite file is resolved
 * against the folder passed as the second argument. An empty string and an unparsable one each get
 * their own fixed text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "host/DatabaseDescription.h"

namespace pontalis {
namespace {

// Provider and server or file, never the user or the password.
TEST(DatabaseDescription, NamesProviderAndServerOrFileWithoutSecrets) {
  // An absolute path on this platform ("C:\\..." on Windows).
  const std::string absolute = (std::filesystem::temp_directory_path() / "Pontalis.db").string();
  struct Case {
    std::string connection_string;
    std::string description;
  } cases[] = {
      {"Provider=SQLite;Data Source=" + absolute, "SQLite " + absolute},
      {"Provider=SQLite;Data Source=Pontalis.db", "SQLite /opt/pontalis/Pontalis.db"},
      {"Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=s3cr3t;"
       "Initial Catalog=Ponto;Data Source=srv01,1433",
       "SQLOLEDB.1 srv01,1433 banco Ponto"},
      {"Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5432;"
       "Database=ponto;Uid=ponto;Pwd=s3cr3t",
       "MSDASQL {PostgreSQL Unicode} 127.0.0.1:5432 banco ponto"},
      {"DSN=ponto;PWD=s3cr3t", "MSDASQL DSN=ponto"},
      {"", "não configurado"},
      {"Provider=SQLite;Data Source='unterminated", "cadeia de conexão inválida"},
  };
  for (const auto& c : cases) {
    const std::string text = DescribeDatabase(c.connection_string, "/opt/pontalis/");
    EXPECT_EQ(text, c.description) << c.connection_string;
    // Every row carries the same password, so this checks that no description leaks it.
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  }
}

}  // namespace
}  // namespace pontalis
