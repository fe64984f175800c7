/*
 * Posts an alert as JSON to the webhook URL with WinHTTP. Deliver splits the URL with
 * WinHttpCrackUrl, then opens a session, a connection to the host and port, and a POST request.
 * Each is held by a Handle, so every return closes them in the reverse order of opening. It
 * returns an empty string on a 2xx answer and "resposta HTTP" with the status otherwise; a failed
 * step is reported through Failed with the Windows error code.
 */
#include <windows.h>
#include <winhttp.h>

#include "alerts/AlertChannel.h"
#include "platform/WinText.h"

namespace pontalis::alerts {
namespace {

// Owns one HINTERNET and closes it once; copying is deleted so that no two Handles close the same
// handle.
class Handle {
 public:
  explicit Handle(HINTERNET h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != nullptr) ::WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// Must be called straight after the failing WinHTTP call, before anything else can change
// GetLastError. Example: "WinHttpConnect falhou (erro N)".
std::string Failed(const char* step) {
  return std::string(step) + " falhou (erro " + std::to_string(::GetLastError()) + ")";
}

class WinHttpWebhookChannel : public AlertChannel {
 public:
  WinHttpWebhookChannel(std::string url, std::string instance, int timeout_s)
      : url_(std::move(url)), instance_(std::move(instance)), timeout_s_(timeout_s) {}

  std::string Name() const override { return "webhook"; }

  std::string Deliver(const Alert& alert) override {
    const std::string body = AlertJson(alert, instance_);
    const std::wstring wide = WideFromUtf8(url_);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // A nonzero length with a null pointer makes WinHttpCrackUrl point each component into wide
    // instead of copying it. The pieces are therefore not null-terminated and are read with their
    // lengths below.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
      return "endereço do webhook inválido";
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
      return "o webhook aceita só http:// e https://";
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path;
    if (parts.lpszUrlPath != nullptr) path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Handle session(::WinHttpOpen(L"Pontalis", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return Failed("WinHttpOpen");
    // The same limit applies to name resolution, connecting, sending and receiving; a timeout_s_
    // of 10 gives 10000 ms for each.
    const int ms = timeout_s_ * 1000;
    ::WinHttpSetTimeouts(session.get(), ms, ms, ms, ms);
    // nPort is the URL's own port, or the scheme's default as filled in by WinHttpCrackUrl.
    Handle connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return Failed("WinHttpConnect");
    // Certificates are verified (WinHTTP's default).
    Handle request(
        ::WinHttpOpenRequest(connection.get(), L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                             WINHTTP_DEFAULT_ACCEPT_TYPES,
                             parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return Failed("WinHttpOpenRequest");
    const wchar_t* header = L"Content-Type: application/json; charset=utf-8";
    const DWORD length = static_cast<DWORD>(body.size());
    // A header length of -1 means the header text is null-terminated. The body's full length is
    // given both as the data sent now and as the total, so the body goes out in one piece.
    if (!::WinHttpSendRequest(request.get(), header, static_cast<DWORD>(-1L),
                              const_cast<char*>(body.data()), length, length, 0)) {
      return Failed("WinHttpSendRequest");
    }
    if (!::WinHttpReceiveResponse(request.get(), nullptr)) return Failed("WinHttpReceiveResponse");
    DWORD status = 0;
    DWORD size = sizeof(status);
    // WINHTTP_QUERY_FLAG_NUMBER puts the status into status as a DWORD instead of as text.
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
      return Failed("WinHttpQueryHeaders");
    }
    if (status < 200 || status > 299) return "resposta HTTP " + std::to_string(status);
    return {};
  }

 private:
  const std::string url_;
  const std::string instance_;
  const int timeout_s_;
};

}  // namespace

std::unique_ptr<AlertChannel> MakeWebhookChannel(std::string url, std::string instance,
                                                 int timeout_s) {
  return std::make_unique<WinHttpWebhookChannel>(std::move(url), std::move(instance), timeout_s);
}

}  // namespace pontalis::alerts
