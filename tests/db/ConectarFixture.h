#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Databases.h"
#include "TestDirs.h"
#include "platform/ConnectionLibrary.h"

namespace pontalis::test {

// A copy of the stand-in connection library in a directory of the test's
// own, answering what the test writes into the Varzo_Con.ini beside it.
class ConectarTest : public testing::Test {
 protected:
  ConectarTest() {
    unsetenv("VARZO_CONEXAO");
    std::filesystem::copy_file(BinaryDir() / kConnectionLibraryFile, library());
  }

  std::string library() const { return dir.File(kConnectionLibraryFile); }
  void Answer(const std::string& connection_string) {
    WriteFile(dir.path() / "Varzo_Con.ini", connection_string + "\r\n");
  }
  std::string NewSqliteDatabase(const std::string& name) {
    CreateSqliteDatabase(dir.path() / name);
    return SqliteConnectionString(dir.path() / name);
  }

  TempDir dir{"pontalis-conectar"};
  RecordingLog log;
};

}  // namespace pontalis::test
