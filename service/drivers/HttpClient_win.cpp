#include <windows.h>
#include <winhttp.h>

#include <climits>
#include <string>

#include "drivers/HttpClient.h"
#include "platform/WinText.h"

namespace pontalis {
namespace {

// Answers kept in memory larger than this are cut off as a failure; a JSON
// answer of a clock is far smaller. Bodies handed to a sink have no limit.
constexpr size_t kMaxBody = 64 * 1024 * 1024;
// Piece read at a time for a body handed to a sink.
constexpr DWORD kSinkPiece = 64 * 1024;

std::wstring Wide(const std::string& utf8) { return WideFromUtf8(utf8); }

// WinHTTP's own codes (12000 and up) have their texts in winhttp.dll.
std::string WinHttpErrorText(DWORD code) {
  HMODULE winhttp = ::GetModuleHandleW(L"winhttp.dll");
  wchar_t text[512] = {};
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   winhttp, code, 0, text, 512, nullptr);
  if (winhttp == nullptr || n == 0) return SystemErrorText(code);
  std::wstring message(text, n);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) {
    message.pop_back();
  }
  return Utf8FromWide(message);
}

[[noreturn]] void Fail(const char* step) {
  const DWORD err = ::GetLastError();
  throw HttpError(std::string(step) + ": " + WinHttpErrorText(err) + " (" + std::to_string(err) +
                  ")");
}

// A WinHTTP handle (session, connection or request), closed on destruction.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle, const char* step) : handle_(handle) {
    if (handle_ == nullptr) Fail(step);
  }
  ~InternetHandle() { ::WinHttpCloseHandle(handle_); }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

struct Target {
  bool secure = false;
  INTERNET_PORT port = 0;
  std::wstring host;
  std::wstring path;  // path and query, as given
};

Target ParseUrl(const std::string& url) {
  const std::wstring wide = Wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    Fail("invalid URL");
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    throw HttpError("unsupported scheme");
  }
  Target target;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.port = parts.nPort;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  if (parts.lpszUrlPath != nullptr) target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) {
    target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  }
  if (target.path.empty()) target.path = L"/";
  return target;
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

void SetTimeouts(HINTERNET session, const HttpRequest& request) {
  // WinHTTP times each phase (resolve, connect, send, receive) on its own;
  // 0 means no time-out. The TLS handshake runs within the send phase, so
  // the connect time-out bounds connect and send; an idle time-out bounds
  // each wait for data.
  const int total = request.timeout_ms > 0 ? request.timeout_ms : 0;
  const int handshake = request.connect_timeout_ms > 0 ? request.connect_timeout_ms : total;
  const int receive = request.idle_timeout_ms > 0 ? request.idle_timeout_ms : total;
  if (!::WinHttpSetTimeouts(session, handshake, handshake, handshake, receive)) {
    Fail("WinHttpSetTimeouts");
  }
}

void SetOption(HINTERNET handle, DWORD option, DWORD value, const char* step) {
  if (!::WinHttpSetOption(handle, option, &value, sizeof(value))) Fail(step);
}

void StreamBody(HINTERNET request, const std::function<bool(const char*, size_t)>& sink) {
  std::string piece(kSinkPiece, '\0');
  for (;;) {
    DWORD read = 0;
    if (!::WinHttpReadData(request, piece.data(), kSinkPiece, &read)) Fail("WinHttpReadData");
    if (read == 0) return;
    if (!sink(piece.data(), read)) throw HttpError("the answer could not be stored");
  }
}

std::string ReadBody(HINTERNET request) {
  std::string body;
  for (;;) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request, &available)) Fail("WinHttpQueryDataAvailable");
    if (available == 0) return body;
    if (body.size() + available > kMaxBody) throw HttpError("answer too large");
    const size_t at = body.size();
    body.resize(at + available);
    DWORD read = 0;
    if (!::WinHttpReadData(request, body.data() + at, available, &read)) Fail("WinHttpReadData");
    body.resize(at + read);
    if (read == 0) return body;
  }
}

// Notes, through the request's context value, that a redirect was followed.
void CALLBACK OnRedirect(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (status == WINHTTP_CALLBACK_STATUS_REDIRECT && context != 0)
    *reinterpret_cast<bool*>(context) = true;
}

class WinHttpClient : public HttpClient {
 public:
  HttpResponse Execute(const HttpRequest& request) override {
    const Target target = ParseUrl(request.url);
    // No agent: the caller's own User-Agent header, if any, is the only one.
    InternetHandle session(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0),
                           "WinHttpOpen");
    SetTimeouts(session.get(), request);
    InternetHandle connection(::WinHttpConnect(session.get(), target.host.c_str(), target.port, 0),
                              "WinHttpConnect");
    // The URL goes out exactly as given: no escaping of path or query.
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (target.secure) flags |= WINHTTP_FLAG_SECURE;
    const std::wstring method = Wide(request.method);
    InternetHandle handle(
        ::WinHttpOpenRequest(connection.get(), method.c_str(), target.path.c_str(), nullptr,
                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags),
        "WinHttpOpenRequest");
    HINTERNET req = handle.get();

    // The clocks present self-signed certificates for their own addresses:
    // neither the issuer, the dates, the name nor the usage is checked.
    if (target.secure) {
      SetOption(req, WINHTTP_OPTION_SECURITY_FLAGS,
                SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                    SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE,
                "WINHTTP_OPTION_SECURITY_FLAGS");
    }
    SetOption(req, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS,
              "WINHTTP_OPTION_REDIRECT_POLICY");
    bool redirected = false;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&redirected);
    if (!::WinHttpSetOption(req, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)))
      Fail("WINHTTP_OPTION_CONTEXT_VALUE");
    if (::WinHttpSetStatusCallback(req, OnRedirect, WINHTTP_CALLBACK_FLAG_REDIRECT, 0) ==
        WINHTTP_INVALID_STATUS_CALLBACK)
      Fail("WinHttpSetStatusCallback");

    for (const auto& [name, value] : request.headers) {
      if (HasLineBreak(name) || HasLineBreak(value)) throw HttpError("line break in a header");
      const std::wstring line = Wide(name + ": " + value);
      if (!::WinHttpAddRequestHeaders(req, line.c_str(), static_cast<DWORD>(line.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        Fail("WinHttpAddRequestHeaders");
      }
    }

    const std::string empty;
    const std::string& body = request.body ? *request.body : empty;
    if (body.size() > static_cast<size_t>(LONG_MAX)) throw HttpError("request body too large");
    const DWORD length = static_cast<DWORD>(body.size());
    if (!::WinHttpSendRequest(
            req, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
            length != 0 ? const_cast<char*>(body.data()) : WINHTTP_NO_REQUEST_DATA, length, length,
            0)) {
      Fail("WinHttpSendRequest");
    }
    if (!::WinHttpReceiveResponse(req, nullptr)) Fail("WinHttpReceiveResponse");

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
      Fail("WinHttpQueryHeaders");
    }
    HttpResponse response;
    response.status = static_cast<int>(status);
    response.redirected = redirected;
    if (request.body_sink) {
      StreamBody(req, request.body_sink);
    } else {
      response.body = ReadBody(req);
    }
    return response;
  }
};

}  // namespace

std::unique_ptr<HttpClient> MakeHttpClient() { return std::make_unique<WinHttpClient>(); }

}  // namespace pontalis
