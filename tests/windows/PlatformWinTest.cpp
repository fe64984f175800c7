// The Windows sides of the service's other platform layers: OLE strings from
// the system allocator, LoadLibrary and GetProcAddress against the real
// connection library, the COM SDK where its class is not registered, and the
// WinHTTP client's transport failures.
#include <gtest/gtest.h>
#include <winsock2.h>
// after winsock2.h, and before the OLE header that needs it
#include <windows.h>
// after windows.h
#include <oleauto.h>

#include "drivers/HttpClient.h"
#include "drivers/Vx7100InSdk.h"
#include "platform/ConnectionLibrary.h"
#include "platform/DynamicLibrary.h"
#include "platform/OleString.h"

namespace pontalis {
namespace {

TEST(OleStringWin, SharesTheSystemAllocatorBothWays) {
  OleString ours(OleStringFromUtf8("Olá"));
  ASSERT_NE(ours.Get(), nullptr);
  EXPECT_EQ(::SysStringLen(reinterpret_cast<BSTR>(ours.Get())), 3u);
  EXPECT_EQ(::SysStringByteLen(reinterpret_cast<BSTR>(ours.Get())), 6u);

  // A string from the system is read and freed (by OleString) here.
  OleString theirs(reinterpret_cast<OleStr>(::SysAllocString(L"Servi\u00E7o")));
  EXPECT_EQ(OleStringLength(theirs.Get()), 7u);
  EXPECT_EQ(theirs.ToUtf8(), "Serviço");
}

TEST(DynamicLibraryWin, LoadsTheConnectionLibraryAndCallsItsExport) {
  DynamicLibrary missing = DynamicLibrary::Open("NoSuchLibrary.dll");
  EXPECT_FALSE(missing.IsLoaded());
  EXPECT_NE(missing.Error().find("NoSuchLibrary.dll"), std::string::npos) << missing.Error();

  const std::string path = VARZO_DLL;
  {
    DynamicLibrary lib = DynamicLibrary::Open(path);
    ASSERT_TRUE(lib.IsLoaded()) << lib.Error();
    EXPECT_TRUE(DynamicLibrary::IsResident(path));
    EXPECT_EQ(lib.Symbol("NoSuchExport"), nullptr);
    EXPECT_NE(lib.Error().find("NoSuchExport"), std::string::npos) << lib.Error();

    auto conexao = reinterpret_cast<ConexaoVarzoFn>(lib.Symbol(kConnectionExport));
    ASSERT_NE(conexao, nullptr) << lib.Error();
    _putenv_s("VARZO_CONEXAO", "Provider=SQLOLEDB.1;Data Source=srv");
    OleString text;
    conexao(text.Address(), 0);
    EXPECT_EQ(text.ToUtf8(), "Provider=SQLOLEDB.1;Data Source=srv");
  }
  EXPECT_FALSE(DynamicLibrary::IsResident(path));
}

bool SdkClassRegistered() {
  HKEY key = nullptr;
  const LONG rc = ::RegOpenKeyExA(
      HKEY_CLASSES_ROOT, "CLSID\\{00853A19-BD51-419B-9269-2DABE57EB61F}", 0, KEY_READ, &key);
  if (rc == ERROR_SUCCESS) ::RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

TEST(Vx7100InSdkWin, NoObjectWhereTheClassIsNotRegistered) {
  if (SdkClassRegistered()) GTEST_SKIP() << "the clock maker's SDK is installed here";
  EXPECT_EQ(CreateVx7100InSdk(), nullptr);
}

// A loopback port nobody listens on: bound, then closed.
int ClosedPort() {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof(addr);
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::closesocket(s);
  ::WSACleanup();
  return port;
}

TEST(HttpClientWin, TransportFailuresCarryTheRetryPrefix) {
  const int port = ClosedPort();
  ASSERT_NE(port, 0);
  const auto client = MakeHttpClient();
  const char* urls[] = {
      "http://127.0.0.1:{}/login.fcgi",     // refused
      "https://127.0.0.1:{}/get_afd.fcgi",  // refused, over TLS
      "ftp://127.0.0.1/file",               // not HTTP
  };
  for (std::string url : urls) {
    if (auto at = url.find("{}"); at != std::string::npos) url.replace(at, 2, std::to_string(port));
    HttpRequest request;
    request.url = url;
    request.timeout_ms = 2000;
    try {
      client->Execute(request);
      ADD_FAILURE() << url << ": no failure";
    } catch (const HttpError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(kHttpFailurePrefix, 0), 0u) << e.what();
    }
  }
}

TEST(HttpClientWin, HeadersWithLineBreaksAreRefusedBeforeSending) {
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  request.headers = {{"X-Test", "a\r\nInjected: b"}};
  try {
    MakeHttpClient()->Execute(request);
    ADD_FAILURE() << "no failure";
  } catch (const HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("line break"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace pontalis
