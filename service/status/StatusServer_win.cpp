// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <http.h>
// clang-format on

#include <atomic>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "status/FormText.h"
#include "status/HttpHead.h"
#include "status/StatusServer.h"

namespace pontalis::status {
namespace {

// Request line and headers, as the kernel hands them over. The kernel
// itself bounds them (MaxFieldLength, MaxRequestBytes: 16 KB each unless
// the administrator raised them) and answers 400 beyond; it also holds idle
// and slow connections itself (its HeaderWait timer), so they never take
// one of the threads below. Body bounds and the body's time-out are ours:
// StatusServerLimits.
constexpr ULONG kHeadBuffer = 16 * 1024;
// Each worker runs Serve and takes one request at a time from receipt to reply, so at most two
// requests are in progress at once.
constexpr int kWorkers = 2;
// Start tries up to this many candidates when asked for port 0, because another process can take a
// candidate between FreeLoopbackPort closing its socket and HttpAddUrl registering it.
constexpr int kPortAttempts = 8;

// Closes its HANDLE on destruction or Reset. Null and INVALID_HANDLE_VALUE both count as empty,
// since Win32 creators return one or the other on failure. Out lets a create call write straight
// into it without closing what was held before.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { Reset(); }
  void Reset(HANDLE h = nullptr) {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = h;
  }
  HANDLE Get() const { return h_; }
  HANDLE* Out() { return &h_; }

 private:
  HANDLE h_ = nullptr;
};

// One HttpInitialize/HttpTerminate pair.
class HttpApiSession {
 public:
  // A failed HttpInitialize is kept in rc_ rather than thrown; Start checks Result before anything
  // else. The destructor calls HttpTerminate only after a successful initialisation.
  HttpApiSession() {
    const HTTPAPI_VERSION version = HTTPAPI_VERSION_1;
    rc_ = HttpInitialize(version, HTTP_INITIALIZE_SERVER, nullptr);
  }
  HttpApiSession(const HttpApiSession&) = delete;
  HttpApiSession& operator=(const HttpApiSession&) = delete;
  ~HttpApiSession() {
    if (rc_ == NO_ERROR) HttpTerminate(HTTP_INITIALIZE_SERVER, nullptr);
  }
  ULONG Result() const { return rc_; }

 private:
  ULONG rc_ = ERROR_NOT_READY;
};

// Scoped WSAStartup/WSACleanup for Winsock 2.2. Only a successful start is cleaned up, since each
// successful WSAStartup needs exactly one WSACleanup.
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data{};
    ok_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;
  ~WinsockSession() {
    if (ok_) WSACleanup();
  }
  bool Ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Turns a Win32 error code into the system text followed by the number, such as "<text> (5)". When
// FormatMessageA finds no text it returns 0, and only " (code)" remains.
std::string SystemMessage(DWORD code) {
  char text[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, n < sizeof text ? n : 0);
  // Trailing CR, LF, spaces and periods are stripped so the text can sit mid-sentence, as in
  // "cannot listen on h:p: <text> (code)".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message + " (" + std::to_string(code) + ")";
}

// A port that was free a moment ago on 127.0.0.1, or 0.
int FreeLoopbackPort() {
  // Binding to port 0 makes the system choose an unused port, and getsockname reads which one. The
  // socket is closed before returning, so the port is only a candidate. Each call runs its own
  // Winsock session, so callers need no setup.
  WinsockSession winsock;
  if (!winsock.Ok()) return 0;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  int len = sizeof sa;
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    port = ntohs(sa.sin_port);
  closesocket(s);
  return port;
}

// Verbs that http.sys parses itself map to fixed names. Any other verb is taken raw from
// pUnknownVerb when its length is 1 to 31. Otherwise the result is "UNKNOWN", so a handler never
// sees an empty or overlong method.
std::string MethodName(const HTTP_REQUEST& req) {
  switch (req.Verb) {
    case HttpVerbGET:
      return "GET";
    case HttpVerbPOST:
      return "POST";
    case HttpVerbPUT:
      return "PUT";
    case HttpVerbDELETE:
      return "DELETE";
    case HttpVerbHEAD:
      return "HEAD";
    case HttpVerbOPTIONS:
      return "OPTIONS";
    default:
      break;
  }
  if (req.pUnknownVerb != nullptr && req.UnknownVerbLength > 0 && req.UnknownVerbLength < 32)
    return std::string(req.pUnknownVerb, req.UnknownVerbLength);
  return "UNKNOWN";
}

// The path of the raw request target, without the query; an absolute form
// ("http://host:port/x") is cut down to its path.
std::string PathOf(const HTTP_REQUEST& req) {
  // A request without a raw URL is treated as the root.
  if (req.pRawUrl == nullptr) return "/";
  std::string target(req.pRawUrl, req.RawUrlLength);
  const size_t scheme = target.find("://");
  if (scheme != std::string::npos && scheme < target.find('/')) {
    const size_t slash = target.find('/', scheme + 3);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  // Both '?' and '#' end the path. An empty remainder, as from "?x", becomes "/".
  const size_t query = target.find_first_of("?#");
  if (query != std::string::npos) target.resize(query);
  return target.empty() ? "/" : target;
}

// Returns the raw value of a header that http.sys indexes by id, or empty when it is absent. An
// absent header and an empty one look the same to callers.
std::string KnownHeader(const HTTP_REQUEST& req, HTTP_HEADER_ID id) {
  const HTTP_KNOWN_HEADER& h = req.Headers.KnownHeaders[id];
  if (h.pRawValue == nullptr) return {};
  return std::string(h.pRawValue, h.RawValueLength);
}

std::string UnknownHeader(const HTTP_REQUEST& req, const char* name) {
  for (USHORT i = 0; i < req.Headers.UnknownHeaderCount; ++i) {
    const HTTP_UNKNOWN_HEADER& h = req.Headers.pUnknownHeaders[i];
    if (h.pName == nullptr || h.pRawValue == nullptr) continue;
    // The length check comes first so that _strnicmp cannot match a prefix, such as "Orig" for
    // "Origin". The comparison ignores case, and the first match wins if the header repeats.
    if (h.NameLength == std::strlen(name) && _strnicmp(h.pName, name, h.NameLength) == 0) {
      return std::string(h.pRawValue, h.RawValueLength);
    }
  }
  return {};
}

// The client's address, without its port.
std::string PeerOf(const HTTP_REQUEST& req) {
  // Only IPv4 and IPv6 are formatted. Any other family, or a failed inet_ntop, leaves the zeroed
  // buffer, so the result is empty.
  const SOCKADDR* address = req.Address.pRemoteAddress;
  if (address == nullptr) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  }
  return text;
}

// The query's parameters of the raw request target, decoded.
std::map<std::string, std::string> QueryOf(const HTTP_REQUEST& req) {
  // The query runs from the first '?' to the next '#'. Example: "/s?a=1#f" has its mark at 2 and
  // '#' at 6, giving length 3, which is "a=1". Without a '#', find returns npos, the length wraps
  // to a huge value, and substr clamps it to the end. Decoding is left to ParseFormText.
  if (req.pRawUrl == nullptr) return {};
  const std::string target(req.pRawUrl, req.RawUrlLength);
  const size_t mark = target.find('?');
  if (mark == std::string::npos) return {};
  return ParseFormText(target.substr(mark + 1, target.find('#', mark) - mark - 1));
}

// Serves StatusServer over http.sys. Start registers one URL on a private request queue and starts
// kWorkers threads running Serve. Each thread receives a request, has Handle read its body and
// call the handler, and answers through Reply. The stop_ event, set only by the destructor, ends
// every wait in Finish and every Serve loop.
class HttpSysStatusServer : public StatusServer {
 public:
  HttpSysStatusServer(StatusHandler handler, const StatusServerLimits& limits)
      : handler_(std::move(handler)), limits_(limits) {}

  // Order matters. The stop event is set first so each worker's wait returns and cancels its I/O,
  // then the workers are joined. Only after that are the URL removed and the queue closed, so no
  // worker can still be using the handle or calling handler_.
  ~HttpSysStatusServer() override {
    if (stop_.Get() != nullptr) SetEvent(stop_.Get());
    for (std::thread& t : workers_)
      if (t.joinable()) t.join();
    if (!url_.empty()) HttpRemoveUrl(queue_.Get(), url_.c_str());
    queue_.Reset();
  }

  // On failure it fills error and returns false before any thread starts; the destructor releases
  // whatever was created. The host is checked only for characters that would break the URL built
  // from it.
  bool Start(const std::string& host, int port, std::string& error) {
    const std::string where = host + ":" + std::to_string(port);
    if (api_.Result() != NO_ERROR) {
      error = "cannot start the HTTP Server API: " + SystemMessage(api_.Result());
      return false;
    }
    if (host.empty() || host.find_first_of("/ \t\r\n?#") != std::string::npos || port < 0 ||
        port > 65535) {
      error = "cannot listen on " + where + ": not a host and port";
      return false;
    }
    ULONG rc = HttpCreateHttpHandle(queue_.Out(), 0);
    if (rc != NO_ERROR) {
      error = "cannot listen on " + where + ": " + SystemMessage(rc);
      return false;
    }
    // Manual-reset and initially unset: once set, it stays signalled for every worker and every
    // later wait.
    stop_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (stop_.Get() == nullptr) {
      error = "cannot listen on " + where + ": " + SystemMessage(GetLastError());
      return false;
    }
    // Port 0 means any free loopback port, with up to kPortAttempts candidates tried. An explicit
    // port is tried once.
    const int attempts = port == 0 ? kPortAttempts : 1;
    for (int i = 0; i < attempts; ++i) {
      const int candidate = port == 0 ? FreeLoopbackPort() : port;
      if (candidate == 0) {
        error = "cannot listen on " + where + ": no free port";
        return false;
      }
      // The trailing slash makes the registered prefix cover every path on that host and port.
      const std::string url = "http://" + host + ":" + std::to_string(candidate) + "/";
      const std::wstring wide(url.begin(), url.end());
      rc = HttpAddUrl(queue_.Get(), wide.c_str(), nullptr);
      if (rc == NO_ERROR) {
        url_ = wide;
        port_ = candidate;
        break;
      }
      // Only ERROR_ALREADY_EXISTS and ERROR_SHARING_VIOLATION move on to another candidate. Any
      // other code ends the loop, and rc keeps it for the message below.
      if (rc != ERROR_ALREADY_EXISTS && rc != ERROR_SHARING_VIOLATION) break;
    }
    // port_ starts at -1 and is set only when HttpAddUrl succeeds, so a value of 0 or less means
    // no attempt worked.
    if (port_ <= 0) {
      error = "cannot listen on " + where + ": " + SystemMessage(rc);
      return false;
    }
    for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { Serve(); });
    return true;
  }

  int Port() const override { return port_; }

 private:
  // kFailed carries its code in Finish's failure argument; kStopped means the stop event came
  // first; kTimedOut means the time limit passed first.
  enum class Io { kDone, kFailed, kStopped, kTimedOut };

  // Waits for one overlapped call begun with `rc`; cancels it when the server
  // stops or `timeout_ms` passes.
  Io Finish(ULONG rc, OVERLAPPED& ov, ULONG& bytes, ULONG& failure, DWORD timeout_ms = INFINITE) {
    failure = NO_ERROR;
    if (rc != NO_ERROR && rc != ERROR_IO_PENDING) {
      failure = rc;
      return Io::kFailed;
    }
    // Waits on the call's own event and the stop event together. Only WAIT_OBJECT_0 means the call
    // itself completed.
    const HANDLE events[2] = {ov.hEvent, stop_.Get()};
    const DWORD w = WaitForMultipleObjects(2, events, FALSE, timeout_ms);
    Io cancelled = Io::kDone;
    // Any other result cancels the call: stop, timeout, or a failed wait (which is reported as
    // kStopped). GetOverlappedResult with TRUE then waits for the cancel to finish, because the
    // kernel may write to the buffer and OVERLAPPED until the call has really ended.
    if (w != WAIT_OBJECT_0) {
      CancelIoEx(queue_.Get(), &ov);
      cancelled = w == WAIT_TIMEOUT ? Io::kTimedOut : Io::kStopped;
    }
    DWORD n = 0;
    if (!GetOverlappedResult(queue_.Get(), &ov, &n, TRUE)) {
      failure = GetLastError();
      bytes = n;
      // A cancelled call usually fails with ERROR_OPERATION_ABORTED, and the reason for the cancel
      // is reported in its place. A call that completed despite a timeout counts as done, but a
      // stop always wins.
      return cancelled != Io::kDone ? cancelled : Io::kFailed;
    }
    bytes = n;
    return cancelled == Io::kStopped ? Io::kStopped : Io::kDone;
  }

  // Each worker owns its event and head buffer. The buffer grows for one oversized request and
  // stays grown afterwards. id is HTTP_NULL_ID to take any new request, or the id of a request
  // being received again with more room.
  void Serve() {
    OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (event.Get() == nullptr) return;
    std::vector<char> buffer(kHeadBuffer);
    HTTP_REQUEST_ID id = HTTP_NULL_ID;
    while (WaitForSingleObject(stop_.Get(), 0) != WAIT_OBJECT_0) {
      OVERLAPPED ov{};
      ov.hEvent = event.Get();
      // The event is manual-reset and reused for every call, so a signal left over from the last
      // call would let Finish return before this call ends.
      ResetEvent(event.Get());
      auto* req = reinterpret_cast<HTTP_REQUEST*>(buffer.data());
      ULONG bytes = 0;
      ULONG failure = NO_ERROR;
      // COPY_BODY asks http.sys to copy as much of the body as fits after the head, so small
      // bodies need no further call. Handle reads those pieces from pEntityChunks. There is no
      // timeout on this wait: a worker waits for requests until the stop event is set.
      const ULONG rc = HttpReceiveHttpRequest(queue_.Get(), id, HTTP_RECEIVE_REQUEST_FLAG_COPY_BODY,
                                              req, static_cast<ULONG>(buffer.size()), nullptr, &ov);
      const Io io = Finish(rc, ov, bytes, failure);
      if (io == Io::kStopped) return;
      if (io == Io::kFailed && failure == ERROR_MORE_DATA) {
        // The request did not fit (some versions of the API copy the whole
        // body along with the head): ask again for the same request with
        // room for it, within bounds.
        id = req->RequestId;
        // Here bytes is the size the request needs. Example with the 16 KB buffer: a need of 40000
        // within head plus MaxBody grows the buffer to 40000, and the loop asks again for the same
        // id. A need beyond that bound, or one not larger than the buffer, is answered 413, and
        // the id is dropped.
        if (bytes > limits_.head + MaxBody() || bytes <= buffer.size()) {
          Reply(id, {413, "text/plain; charset=utf-8", "request too large", {}});
          id = HTTP_NULL_ID;
        } else {
          buffer.resize(bytes);
        }
        continue;
      }
      // Any other outcome finishes with this id, so the next receive takes a new request.
      id = HTTP_NULL_ID;
      if (io != Io::kDone) {
        // An invalid handle or an aborted call ends the worker. Other failures only skip this
        // request.
        if (failure == ERROR_INVALID_HANDLE || failure == ERROR_OPERATION_ABORTED) return;
        continue;  // e.g. the connection went away between two calls
      }
      // Body reads use this worker's event, and no new request is received until Handle returns.
      Handle(*req, event.Get());
    }
  }

  // Builds a StatusRequest from the parsed head, enforces the body limit for its path, collects or
  // streams the body, and answers. It always replies once, except when the server stops during a
  // buffered body read.
  void Handle(const HTTP_REQUEST& req, HANDLE event) {
    StatusRequest request;
    request.method = MethodName(req);
    request.path = PathOf(req);
    request.authorization = KnownHeader(req, HttpHeaderAuthorization);
    request.host = KnownHeader(req, HttpHeaderHost);
    request.origin = UnknownHeader(req, "Origin");

    // Refused from the declared length, before any of the body is read.
    const size_t max_body = limits_.BodyLimit(request.path);
    const std::string length = KnownHeader(req, HttpHeaderContentLength);
    request.cookie = KnownHeader(req, HttpHeaderCookie);
    request.peer = PeerOf(req);
    request.query = QueryOf(req);
    // content_length is set only for values of at most 18 digits, which always fit a long long. A
    // longer value, or one above the path's limit, is refused. strtoull reads only leading digits,
    // so a non-numeric value counts as 0.
    if (!length.empty() && length.size() <= 18)
      request.content_length = static_cast<long long>(std::strtoull(length.c_str(), nullptr, 10));
    if (length.size() > 18 ||
        (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > max_body)) {
      Reply(req.RequestId, {413, "text/plain; charset=utf-8", "request body too large", {}});
      return;
    }
    // Only a POST to the configured streamed path skips buffering: the handler pulls the body
    // through read_body, and request.body stays empty. The declared-length check above still
    // applies.
    if (!limits_.streamed.path.empty() && request.path == limits_.streamed.path &&
        request.method == "POST") {
      // The body goes to the handler as it comes: the pieces copied with the
      // head, then the rest.
      request.read_body = [&](const StatusRequest::BodySink& sink) {
        // The lambda captures req, event and this by reference, so it may be called only inside
        // Answer below, while this Handle call is running. A sink returning false stops reading
        // and makes read_body return false.
        for (USHORT i = 0; i < req.EntityChunkCount && req.pEntityChunks != nullptr; ++i) {
          const HTTP_DATA_CHUNK& chunk = req.pEntityChunks[i];
          // Only memory chunks carry the bytes copied along with the head.
          if (chunk.DataChunkType != HttpDataChunkFromMemory) continue;
          if (!sink(static_cast<const char*>(chunk.FromMemory.pBuffer),
                    chunk.FromMemory.BufferLength))
            return false;
        }
        if ((req.Flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) != 0 &&
            StreamRestOfBody(req.RequestId, event, sink) != Io::kDone)
          return false;
        return true;
      };
      Answer(req.RequestId, request);
      return;
    }
    bool too_large = false;
    // Buffered path: the copied pieces are appended while the total stays within max_body, and the
    // rest is then read under the same bound.
    for (USHORT i = 0; i < req.EntityChunkCount && req.pEntityChunks != nullptr; ++i) {
      const HTTP_DATA_CHUNK& chunk = req.pEntityChunks[i];
      if (chunk.DataChunkType != HttpDataChunkFromMemory) continue;
      const ULONG n = chunk.FromMemory.BufferLength;
      if (request.body.size() + n > max_body) {
        too_large = true;
        break;
      }
      request.body.append(static_cast<const char*>(chunk.FromMemory.pBuffer), n);
    }
    if (!too_large && (req.Flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) != 0) {
      const Io io = ReadRestOfBody(req.RequestId, event, max_body, request.body, too_large);
      if (io == Io::kStopped) return;
      // A timeout or failed read is answered 400. Passing the limit part-way sets too_large and is
      // answered 413 below.
      if (io != Io::kDone && !too_large) {
        Reply(req.RequestId, {400, "text/plain; charset=utf-8", "incomplete request body", {}});
        return;
      }
    }
    if (too_large) {
      Reply(req.RequestId, {413, "text/plain; charset=utf-8", "request body too large", {}});
      return;
    }
    Answer(req.RequestId, request);
  }

  // An exception from the handler becomes a 500 whose body is what(), so the worker thread
  // survives. Exceptions not derived from std::exception are not caught here.
  void Answer(HTTP_REQUEST_ID id, const StatusRequest& request) {
    StatusReply reply;
    try {
      reply = handler_(request);
    } catch (const std::exception& e) {
      reply = {500, "text/plain; charset=utf-8", e.what(), {}};
    }
    Reply(id, reply);
  }

  // Reads the rest of the body in 64 KB pieces and hands each one to sink. The end of the body
  // shows either as ERROR_HANDLE_EOF or as a zero-byte read, and both count as done.
  Io StreamRestOfBody(HTTP_REQUEST_ID id, HANDLE event, const StatusRequest::BodySink& sink) {
    std::vector<char> chunk(64 * 1024);
    for (;;) {
      OVERLAPPED ov{};
      ov.hEvent = event;
      ResetEvent(event);
      ULONG bytes = 0;
      ULONG failure = NO_ERROR;
      const ULONG rc = HttpReceiveRequestEntityBody(queue_.Get(), id, 0, chunk.data(),
                                                    static_cast<ULONG>(chunk.size()), nullptr, &ov);
      // body_timeout_ms applies to each read, not to the whole body.
      const Io io = Finish(rc, ov, bytes, failure, static_cast<DWORD>(limits_.body_timeout_ms));
      if (io == Io::kFailed && failure == ERROR_HANDLE_EOF) return Io::kDone;
      if (io != Io::kDone) return io;
      // A byte count larger than the buffer is treated as a failed read.
      if (bytes > chunk.size()) return Io::kFailed;
      if (bytes == 0) return Io::kDone;
      if (!sink(chunk.data(), bytes)) return Io::kFailed;
    }
  }

  // Like StreamRestOfBody, but appends to body in 16 KB pieces and stops once the total would pass
  // max_body. Example: with max_body 20000, 18000 bytes held and 4096 read, 22096 > 20000, so
  // too_large is set and kFailed returned.
  Io ReadRestOfBody(HTTP_REQUEST_ID id, HANDLE event, size_t max_body, std::string& body,
                    bool& too_large) {
    char chunk[16 * 1024];
    for (;;) {
      OVERLAPPED ov{};
      ov.hEvent = event;
      ResetEvent(event);
      ULONG bytes = 0;
      ULONG failure = NO_ERROR;
      const ULONG rc =
          HttpReceiveRequestEntityBody(queue_.Get(), id, 0, chunk, sizeof chunk, nullptr, &ov);
      const Io io = Finish(rc, ov, bytes, failure, static_cast<DWORD>(limits_.body_timeout_ms));
      if (io == Io::kFailed && failure == ERROR_HANDLE_EOF) return Io::kDone;
      if (io != Io::kDone) return io;
      if (bytes > sizeof chunk) return Io::kFailed;
      if (body.size() + bytes > max_body) {
        too_large = true;
        return Io::kFailed;
      }
      body.append(chunk, bytes);
      if (bytes == 0) return Io::kDone;
    }
  }

  // Sends the whole response in one synchronous call, so the pointers into reply, unknown and
  // chunk stay valid until http.sys has copied them. Status codes outside 100 to 999 become 500.
  void Reply(HTTP_REQUEST_ID id, const StatusReply& reply) {
    HTTP_RESPONSE response{};
    const int status = reply.status >= 100 && reply.status <= 999 ? reply.status : 500;
    const char* reason = ReasonPhrase(status);
    response.StatusCode = static_cast<USHORT>(status);
    response.pReason = reason;
    response.ReasonLength = static_cast<USHORT>(std::strlen(reason));
    HTTP_KNOWN_HEADER& type = response.Headers.KnownHeaders[HttpHeaderContentType];
    type.pRawValue = reply.content_type.c_str();
    // A content type of 1024 bytes or more is sent with length zero.
    type.RawValueLength =
        static_cast<USHORT>(reply.content_type.size() < 1024 ? reply.content_type.size() : 0);
    // Further headers: those http.sys knows by number go there, the rest
    // by name.
    std::vector<HTTP_UNKNOWN_HEADER> unknown;
    for (const auto& [name, value] : reply.headers) {
      // Names of 1024 or more bytes and values of 4096 or more are dropped, keeping each length
      // within its USHORT field. Location, Set-Cookie and Cache-Control go in their KnownHeaders
      // slots; two entries for one of them leave only the later value.
      if (name.size() >= 1024 || value.size() >= 4096) continue;
      HTTP_HEADER_ID known = HttpHeaderResponseMaximum;
      if (_stricmp(name.c_str(), "Location") == 0) known = HttpHeaderLocation;
      if (_stricmp(name.c_str(), "Set-Cookie") == 0) known = HttpHeaderSetCookie;
      if (_stricmp(name.c_str(), "Cache-Control") == 0) known = HttpHeaderCacheControl;
      if (known != HttpHeaderResponseMaximum) {
        response.Headers.KnownHeaders[known].pRawValue = value.c_str();
        response.Headers.KnownHeaders[known].RawValueLength = static_cast<USHORT>(value.size());
        continue;
      }
      HTTP_UNKNOWN_HEADER h{};
      h.pName = name.c_str();
      h.NameLength = static_cast<USHORT>(name.size());
      h.pRawValue = value.c_str();
      h.RawValueLength = static_cast<USHORT>(value.size());
      unknown.push_back(h);
    }
    response.Headers.UnknownHeaderCount = static_cast<USHORT>(unknown.size());
    response.Headers.pUnknownHeaders = unknown.empty() ? nullptr : unknown.data();
    HTTP_DATA_CHUNK chunk{};
    if (!reply.body.empty()) {
      chunk.DataChunkType = HttpDataChunkFromMemory;
      chunk.FromMemory.pBuffer = const_cast<char*>(reply.body.data());
      chunk.FromMemory.BufferLength = static_cast<ULONG>(reply.body.size());
      response.EntityChunkCount = 1;
      response.pEntityChunks = &chunk;
    }
    ULONG sent = 0;
    HttpSendHttpResponse(queue_.Get(), id, 0, &response, nullptr, &sent, nullptr, 0, nullptr,
                         nullptr);
  }

  // The largest body any route takes.
  size_t MaxBody() const {
    // Serve uses this to bound a request that did not fit, before its path is known. Example: body
    // 1000 with route limits 500 and 8000 gives 8000.
    size_t largest = limits_.body;
    for (const auto& [path, limit] : limits_.route_body)
      largest = limit > largest ? limit : largest;
    return largest;
  }

  // Declared first, so HttpInitialize runs before the queue is created and HttpTerminate runs
  // after the queue is closed, since members are destroyed in reverse order.
  HttpApiSession api_;
  StatusHandler handler_;
  const StatusServerLimits limits_;
  OwnedHandle queue_;
  OwnedHandle stop_;
  std::wstring url_;
  // Stays -1 until Start registers a URL.
  int port_ = -1;
  std::vector<std::thread> workers_;
};

}  // namespace

// Returns a running server, or null with error filled. On failure the partly built server is
// destroyed here, which releases whatever Start created.
std::unique_ptr<StatusServer> StartStatusServer(const std::string& host, int port,
                                                StatusHandler handler, std::string& error,
                                                const StatusServerLimits& limits) {
  auto server = std::make_unique<HttpSysStatusServer>(std::move(handler), limits);
  if (!server->Start(host, port, error)) return nullptr;
  return server;
}

}  // namespace pontalis::status
