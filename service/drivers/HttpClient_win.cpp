// windows.h first: the other two build on its types.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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
  ~InternetHandle() {
    if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
  }
  // The handle was closed elsewhere.
  void Forget() { handle_ = nullptr; }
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

struct CertDeleter {
  void operator()(const CERT_CONTEXT* c) const { ::CertFreeCertificateContext(c); }
};
using CertPtr = std::unique_ptr<const CERT_CONTEXT, CertDeleter>;

// SHA-256 of a certificate's DER SubjectPublicKeyInfo, lower-case hex; empty
// when it cannot be encoded.
std::string SpkiSha256(const CERT_CONTEXT* cert) {
  DWORD size = 0;
  if (!::CryptEncodeObject(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
                           &cert->pCertInfo->SubjectPublicKeyInfo, nullptr, &size))
    return {};
  std::vector<BYTE> der(size);
  if (!::CryptEncodeObject(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
                           &cert->pCertInfo->SubjectPublicKeyInfo, der.data(), &size))
    return {};
  BYTE digest[32];
  DWORD digest_size = sizeof digest;
  if (!::CryptHashCertificate(0, CALG_SHA_256, 0, der.data(), size, digest, &digest_size))
    return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (DWORD i = 0; i < digest_size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The certificates of a PEM file; none when it cannot be read.
std::vector<CertPtr> ReadPemCertificates(const std::string& path) {
  std::vector<CertPtr> out;
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  size_t at = 0;
  while (out.size() < 64 && (at = text.find(kBegin, at)) != std::string::npos) {
    const size_t end = text.find(kEnd, at);
    if (end == std::string::npos) break;
    const std::string block = text.substr(at, end + kEnd.size() - at);
    at = end + kEnd.size();
    DWORD size = 0;
    if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
      continue;
    std::vector<BYTE> der(size);
    if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
      continue;
    CertPtr cert(::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size));
    if (cert) out.push_back(std::move(cert));
  }
  return out;
}

// The server certificate was issued by one of the authorities (signed by
// it, naming it as issuer) and is within its dates.
bool IssuedByOneOf(const CERT_CONTEXT* leaf, const std::vector<CertPtr>& authorities) {
  if (::CertVerifyTimeValidity(nullptr, leaf->pCertInfo) != 0) return false;
  for (const CertPtr& authority : authorities) {
    if (!::CertCompareCertificateName(X509_ASN_ENCODING, &leaf->pCertInfo->Issuer,
                                      &authority->pCertInfo->Subject))
      continue;
    if (::CryptVerifyCertificateSignatureEx(
            0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
            const_cast<CERT_CONTEXT*>(leaf), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
            const_cast<CERT_CONTEXT*>(authority.get()), 0, nullptr))
      return true;
  }
  return false;
}

// What the status callback works on, through the request's context value.
struct Exchange {
  const ServerTrust* trust = nullptr;
  std::vector<CertPtr> authorities;  // ServerTrust::ca_file's
  bool redirected = false;
  std::string seen;      // the server key judged last
  bool refused = false;  // the key was refused: the request was closed unsent
  bool closed = false;   // the request handle was closed here
};

// Judges the server's certificate once the handshake is done and before the
// request is sent; a refused one closes the request, so nothing goes out.
void JudgeServer(HINTERNET request, Exchange& exchange) {
  const ServerTrust& trust = *exchange.trust;
  const CERT_CONTEXT* raw = nullptr;
  DWORD size = sizeof raw;
  bool accepted = false;
  if (::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) && raw) {
    CertPtr cert(raw);
    if (trust.check_key) {
      exchange.seen = SpkiSha256(cert.get());
      accepted = !exchange.seen.empty() && trust.check_key(exchange.seen);
      exchange.refused = !accepted;
    } else {
      accepted = IssuedByOneOf(cert.get(), exchange.authorities);
    }
  }
  if (!accepted) {
    exchange.closed = true;
    ::WinHttpCloseHandle(request);
  }
}

void CALLBACK OnStatus(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (context == 0) return;
  Exchange& exchange = *reinterpret_cast<Exchange*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_REDIRECT) exchange.redirected = true;
  if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST && exchange.trust && !exchange.closed)
    JudgeServer(request, exchange);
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
    // WinHTTP checks neither the issuer, the dates, the name nor the usage;
    // the request's trust judges the certificate in the status callback.
    if (target.secure) {
      SetOption(req, WINHTTP_OPTION_SECURITY_FLAGS,
                SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                    SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE,
                "WINHTTP_OPTION_SECURITY_FLAGS");
    }
    SetOption(req, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS,
              "WINHTTP_OPTION_REDIRECT_POLICY");
    Exchange exchange;
    if (target.secure && !request.trust.Empty()) {
      exchange.trust = &request.trust;
      if (!request.trust.check_key)
        exchange.authorities = ReadPemCertificates(request.trust.ca_file);
    }
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&exchange);
    if (!::WinHttpSetOption(req, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)))
      Fail("WINHTTP_OPTION_CONTEXT_VALUE");
    if (::WinHttpSetStatusCallback(
            req, OnStatus, WINHTTP_CALLBACK_FLAG_REDIRECT | WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
            0) == WINHTTP_INVALID_STATUS_CALLBACK)
      Fail("WinHttpSetStatusCallback");
    // A request closed by the callback is gone: it must not be closed again,
    // and its failure is the refusal's.
    const auto judged = [&handle, &exchange](const char* step) {
      if (!exchange.closed) Fail(step);
      handle.Forget();
      if (exchange.refused) throw ServerKeyRefused(exchange.seen);
      throw HttpError("the server certificate is not from CLOCK_CA_FILE's authority");
    };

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
      judged("WinHttpSendRequest");
    }
    if (exchange.closed) judged("WinHttpSendRequest");
    if (!::WinHttpReceiveResponse(req, nullptr)) judged("WinHttpReceiveResponse");

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
      Fail("WinHttpQueryHeaders");
    }
    HttpResponse response;
    response.status = static_cast<int>(status);
    response.redirected = exchange.redirected;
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
