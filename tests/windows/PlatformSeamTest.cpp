// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "drivers/Vx7100InSdk.h"
#include "platform/ConnectionLibrary.h"
#include "platform/DynamicLibrary.h"
#include "platform/OleString.h"
#include "sync/db/SqlServerDriver.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;

// The UTF-8 input becomes a system string of 7 UTF-16 units; its byte length is twice that, 14,
// and ToUtf8 returns the original bytes.
TEST(OleStringWin, IsASystemStringWithItsLengthAndText) {
  OleString text(OleStringFromUtf8("Conex\xC3\xA3o"));
  ASSERT_NE(text.Get(), nullptr);
  EXPECT_EQ(OleStringLength(text.Get()), 7u);
  // SysStringLen and SysStringByteLen read the length the system allocator stored in front of the
  // text, so their agreement shows the string came from that allocator.
  EXPECT_EQ(SysStringLen(reinterpret_cast<BSTR>(text.Get())), 7u);
  EXPECT_EQ(SysStringByteLen(reinterpret_cast<BSTR>(text.Get())), 14u);
  EXPECT_EQ(text.ToUtf8(), "Conex\xC3\xA3o");
  // A null string has length 0, and allocating from a null source returns null even for a nonzero
  // length.
  EXPECT_EQ(OleStringLength(nullptr), 0u);
  EXPECT_EQ(OleStringAlloc(nullptr, 3), nullptr);
}

class ConnectionLibraryWin : public ::testing::Test {
 protected:
  // VARZO_DLL is the library path supplied to the build.
  const std::string path_ = fs::path(VARZO_DLL).string();
};

TEST_F(ConnectionLibraryWin, LoadsFindsTheExportAndReleases) {
  DynamicLibrary library = DynamicLibrary::Open(path_);
  ASSERT_TRUE(library.IsLoaded()) << library.Error();
  EXPECT_TRUE(DynamicLibrary::IsResident(path_));
  auto conexao = reinterpret_cast<ConexaoVarzoFn>(library.Symbol(kConnectionExport));
  ASSERT_NE(conexao, nullptr) << library.Error();

  // The string is allocated inside the library and freed here.
  _putenv_s("VARZO_CONEXAO", "Provider=SQLOLEDB.1;Data Source=db1;Initial Catalog=Ponto");
  OleString connection;
  // The export writes into the OleString's slot through Address, so the string allocated by the
  // library is freed by the OleString here.
  conexao(connection.Address(), 0);
  _putenv_s("VARZO_CONEXAO", "");
  EXPECT_EQ(connection.ToUtf8(), "Provider=SQLOLEDB.1;Data Source=db1;Initial Catalog=Ponto");

  // A failed lookup returns null and leaves a message in Error.
  EXPECT_EQ(library.Symbol("NoSuchExport"), nullptr);
  EXPECT_FALSE(library.Error().empty());
  // After Release the library must be gone from the process, so no other reference was keeping it
  // loaded.
  library.Release();
  EXPECT_FALSE(DynamicLibrary::IsResident(path_));
}

TEST_F(ConnectionLibraryWin, AMissingLibraryIsNotLoadedAndSaysWhy) {
  // Nada.dll is looked for beside the real library, so only the file itself is missing; Symbol on
  // the unloaded library then returns null.
  DynamicLibrary library =
      DynamicLibrary::Open((fs::path(path_).parent_path() / "Nada.dll").string());
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_FALSE(library.Error().empty());
  EXPECT_EQ(library.Symbol(kConnectionExport), nullptr);
}

TEST(ModuleDirectoryWin, IsTheFolderOfTheModuleHoldingTheAddress) {
  char exe[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
  // The address of ModuleDirectoryOf lies inside the test executable, so the result is the
  // executable's folder; the trailing empty element matches a result that ends in a separator.
  const std::string dir = ModuleDirectoryOf(reinterpret_cast<const void*>(&ModuleDirectoryOf));
  EXPECT_EQ(fs::path(dir), fs::path(exe).parent_path() / "");
}

TEST(SqlServerDriverWin, NamesADriverAndTheServerWithPortOrInstance) {
  struct Case {
    db::SqlServerAddress address;
    const char* server;
  } cases[] = {
      {{"db1", "", ""}, "Server=db1;"},
      {{"10.0.0.5", "1500", ""}, "Server=10.0.0.5,1500;"},
      {{"db1", "", "SQL2019"}, "Server=db1\\SQL2019;"},
  };
  // Every target starts with an ODBC Driver={...} part; a port joins the host with a comma and an
  // instance with a backslash.
  for (const auto& c : cases) {
    const std::string target = db::SqlServerOdbcTarget(c.address);
    EXPECT_EQ(target.rfind("Driver={", 0), 0u) << target;
    // Looking for "};" glued to the server part checks that Server= comes straight after the
    // driver name.
    EXPECT_NE(target.find("};" + std::string(c.server)), std::string::npos) << target;
  }
}

TEST(Vx7100InSdkWin, WithoutTheRegisteredClassThereIsNoObject) {
  HKEY key = nullptr;
  const bool registered =
      RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{00853A19-BD51-419B-9269-2DABE57EB61F}", 0, KEY_READ,
                    &key) == ERROR_SUCCESS;
  // The key is closed only when it was opened; whether it exists is all that decides the skip.
  if (key != nullptr) RegCloseKey(key);
  if (registered) GTEST_SKIP() << "the clock maker's SDK is installed here";
  EXPECT_EQ(CreateVx7100InSdk(), nullptr);
}

}  // namespace
}  // namespace pontalis
