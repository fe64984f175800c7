#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "drivers/HttpClient.h"
#include "platform/WinText.h"

namespace pontalis {
namespace {

struct InternetCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// WinHTTP's own error texts live in winhttp.dll, not in the system table.
[[noreturn]] void Fail(const char* step) {
  const DWORD code = GetLastError();
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0,
                                 reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  std::string cause = std::string(step) + ": WinHTTP error " + std::to_string(code);
  if (!text.empty()) cause += " (" + Utf8FromWide(text) + ")";
  throw HttpError(cause);
}

class WinHttpClient : public HttpClient {
 public:
  HttpResponse Execute(const HttpRequest& request) override {
    const std::wstring url = WideFromUtf8(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
      Fail("invalid URL");
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    Internet session(WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) Fail("WinHttpOpen");
    // 0 leaves every phase without a time-out.
    const int timeout = request.timeout_ms > 0 ? request.timeout_ms : 0;
    if (!WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout)) {
      Fail("WinHttpSetTimeouts");
    }
    Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) Fail("WinHttpConnect");

    // The URL goes out as given: no escaping of path or query.
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (secure) flags |= WINHTTP_FLAG_SECURE;
    Internet handle(WinHttpOpenRequest(connection.get(), WideFromUtf8(request.method).c_str(),
                                       path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!handle) Fail("WinHttpOpenRequest");
    if (secure) {
      // The clocks present self-signed certificates for their IP address.
      DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
      if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore)) {
        Fail("WinHttpSetOption");
      }
    }
    for (const auto& [name, value] : request.headers) {
      const std::wstring line = WideFromUtf8(name + ": " + value);
      if (!WinHttpAddRequestHeaders(handle.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        Fail("WinHttpAddRequestHeaders");
      }
    }

    const std::string* body = request.body ? &*request.body : nullptr;
    const DWORD body_size = body != nullptr ? static_cast<DWORD>(body->size()) : 0;
    void* body_data = body != nullptr ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA;
    if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body_data, body_size,
                            body_size, 0)) {
      Fail("WinHttpSendRequest");
    }
    if (!WinHttpReceiveResponse(handle.get(), nullptr)) Fail("WinHttpReceiveResponse");

    HttpResponse response;
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX)) {
      Fail("WinHttpQueryHeaders");
    }
    response.status = static_cast<int>(status);
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(handle.get(), &available)) Fail("WinHttpQueryDataAvailable");
      if (available == 0) break;
      const size_t old_size = response.body.size();
      response.body.resize(old_size + available);
      DWORD read = 0;
      if (!WinHttpReadData(handle.get(), response.body.data() + old_size, available, &read)) {
        Fail("WinHttpReadData");
      }
      response.body.resize(old_size + read);
      if (read == 0) break;
    }
    return response;
  }
};

}  // namespace

std::unique_ptr<HttpClient> MakeHttpClient() { return std::make_unique<WinHttpClient>(); }

}  // namespace pontalis
