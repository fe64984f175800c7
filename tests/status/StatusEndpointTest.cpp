// The routes over a real server on loopback, reached with the service's own
// HTTP client, and called directly where the answer's headers matter.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "TempDir.h"
#include "drivers/HttpClient.h"
#include "status/PageSession.h"
#include "status/StatusJson.h"
#include "status/StatusRoutes.h"
#include "status/StatusServer.h"

namespace pontalis::status {
namespace {

using Json = nlohmann::ordered_json;
constexpr const char* kToken = "s3cret-token-of-this-install-0123456789";
// This must stay "Bearer " plus kToken, because the tests use both forms of the same credential.
constexpr const char* kBearer = "Bearer s3cret-token-of-this-install-0123456789";

class ScriptedDesk : public StatusDesk {
 public:
  StatusSnapshot Snapshot() override {
    StatusSnapshot s;
    ClockStatus c;
    c.serial = "9";
    c.state = ClockState::kOffline;
    s.clocks.push_back(c);
    return s;
  }
  CollectAnswer CollectNow() override {
    // Paused gives kRefused (503). A recorded start gives kRunning with that time (409). Otherwise
    // it records a fixed start and answers kStarted (202), so a second call in a row is busy.
    if (paused) return {CollectAnswer::kRefused, {}};
    if (running) return {CollectAnswer::kRunning, *running};
    running = ParseIsoUtc("2026-12-13T02:00:00Z");
    return {CollectAnswer::kStarted, *running};
  }
  // The uploaded file as the main thread would find it.
  std::optional<Report> ImportAfd(const ImportOrder& order) override {
    ++imports;
    last = order;
    // The file is read while the request is still open, because the endpoint removes the upload
    // afterward; stored keeps its bytes for comparison.
    std::ifstream in(order.path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    stored = bytes.str();
    return Report{{"serial", order.serial}, {"name", order.name}};
  }
  std::optional<Report> SyncTime(const std::optional<std::string>& serial, bool) override {
    // With no serial the desk gives no report, which the route answers with 503.
    if (!serial) return std::nullopt;
    return Report{{"serial", *serial}};
  }
  // Tests reset running between cases, so each case's first collect starts a cycle again.
  std::optional<TimePoint> running;
  bool paused = false;
  int imports = 0;
  ImportOrder last;
  std::string stored;
};

class Endpoint : public ::testing::Test {
 protected:
  // Port 0 lets the server choose. The trailing slash on the upload folder matters for the prefix
  // check on order.path, and the same 1000-byte limit goes to access_ and the streamed route, so
  // 1001 bytes get 413.
  void SetUp() override {
    access_.token = kToken;
    access_.install_id = "0123456789abcdef0123456789abcdef";
    access_.sessions = &sessions_;
    access_.upload_directory = uploads_.path().string() + "/";
    access_.import_max_bytes = 1000;
    std::string error;
    server_ = StartStatusServer(
        "127.0.0.1", 0,
        [this](const StatusRequest& r) { return HandleStatusRequest(r, desk_, access_); }, error,
        StreamedRoute{kImportRoute, access_.import_max_bytes});
    ASSERT_TRUE(server_) << error;
  }

  HttpResponse Call(const std::string& method, const std::string& path,
                    const std::string& authorization = kBearer,
                    std::optional<std::string> body = {},
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpRequest request;
    request.headers = std::move(headers);
    request.method = method;
    request.url = "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
    // An empty authorization sends no header, which is how the tests call without a credential.
    if (!authorization.empty()) request.headers.emplace_back("Authorization", authorization);
    request.body = body;
    request.timeout_ms = 5000;
    return client_->Execute(request);
  }

  // A direct call, for the answer's headers.
  StatusReply Direct(const std::string& method, const std::string& path,
                     const std::string& authorization, const std::string& cookie = {},
                     const std::string& peer = "127.0.0.1") {
    StatusRequest request;
    request.method = method;
    request.path = path;
    request.authorization = authorization;
    request.cookie = cookie;
    // The peer defaults to loopback; passing another peer shows /metrics refused from the network.
    request.peer = peer;
    request.host = "127.0.0.1:8787";
    return HandleStatusRequest(request, desk_, access_);
  }

  static std::string Header(const StatusReply& reply, const std::string& name) {
    // The first header with that name, or empty if there is none.
    for (const auto& [n, v] : reply.headers)
      if (n == name) return v;
    return {};
  }

  std::string SessionCookie() {
    // A code redeemed at once yields a session id, formatted as the cookie pair a browser would
    // send.
    const auto id = sessions_.Redeem(sessions_.NewCode());
    return std::string(PageSessions::kCookieName) + "=" + id.value_or("");
  }

  ScriptedDesk desk_;
  PageSessions sessions_;
  TempDir uploads_;
  EndpointAccess access_;
  std::unique_ptr<StatusServer> server_;
  std::unique_ptr<HttpClient> client_ = MakeHttpClient();
};

// One run over every route with the token. Collect answers 202, then 409 with cycle_started, then
// 503 once paused. sync-time answers 200 with a string serial, 503 without one and 400 for a
// numeric serial. A wrong method gets 405, an unknown path 404.
TEST_F(Endpoint, RoutesWithTheToken) {
  const auto status = Call("GET", "/api/status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(Json::parse(status.body)["clocks"][0]["state"], "offline");
  EXPECT_NE(Call("GET", "/").body.find("class=\"offline\""), std::string::npos);
  EXPECT_NE(Call("GET", "/metrics").body.find("pontalis_clock_up"), std::string::npos);

  EXPECT_EQ(Call("POST", "/api/collect", kBearer, "").status, 202);
  const auto busy = Call("POST", "/api/collect", kBearer, "");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(Json::parse(busy.body)["cycle_started"], "2026-12-13T02:00:00Z");
  desk_.paused = true;
  EXPECT_EQ(Call("POST", "/api/collect", kBearer, "").status, 503);

  EXPECT_EQ(Call("POST", "/api/sync-time", kBearer, R"({"serial":"5"})").status, 200);
  EXPECT_EQ(Call("POST", "/api/sync-time", kBearer, "{}").status, 503);  // no report given
  EXPECT_EQ(Call("POST", "/api/sync-time", kBearer, R"({"serial":5})").status, 400);
  EXPECT_EQ(Call("GET", "/api/collect").status, 405);
  EXPECT_EQ(Call("POST", "/api/status", kBearer, "").status, 405);
  EXPECT_EQ(Call("GET", "/nothing").status, 404);
}

// What a bare "curl -X POST" sends: no body and no Content-Length. It is a
// request without a body, not a bad one; a length past the bound is refused
// before any of the body is read.
TEST_F(Endpoint, PostWithoutContentLengthIsAnEmptyBody) {
  // A bare socket sends exactly the given head and no body, and returns only the status line of
  // the answer.
  auto raw = [&](const std::string& head) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server_->Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size())) {
      char buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) answer.assign(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
  };
  const std::string auth = std::string("Authorization: ") + kBearer + "\r\n";
  EXPECT_EQ(raw("POST /api/collect HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
                "Connection: close\r\n\r\n"),
            "HTTP/1.1 202 Accepted");
  // No body follows the head, so only the announced 70000-byte length can have caused the 413.
  EXPECT_EQ(raw("POST /api/sync-time HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
                "Content-Length: 70000\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 413 Payload Too Large");
}

// The body is the file: it reaches the main thread as a file of the data
// folder, which is gone once the request ends. A body that names a path is
// only bytes.
TEST_F(Endpoint, ImportTakesTheFileByContent) {
  const std::string afd = "000000001|3|20062024|0801|012345678901\r\n";
  // The query is percent-decoded, so a%20b.txt arrives as "a b.txt"; accept_gaps is false when
  // absent.
  const auto done = Call("POST", "/api/import-afd?serial=12&name=a%20b.txt", kBearer, afd);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(desk_.stored, afd);
  EXPECT_EQ(desk_.last.serial, "12");
  EXPECT_EQ(desk_.last.name, "a b.txt");
  EXPECT_FALSE(desk_.last.accept_gaps);
  // The desk saw a file under the upload folder, and the folder is empty again once the request
  // has ended.
  EXPECT_EQ(desk_.last.path.rfind(access_.upload_directory, 0), 0u) << desk_.last.path;
  EXPECT_TRUE(std::filesystem::is_empty(uploads_.path())) << "the upload stays";

  ASSERT_EQ(
      Call("POST", "/api/import-afd?accept_gaps=1", kBearer, R"({"path":"/etc/passwd"})").status,
      200);
  // The JSON naming a path was stored as the file's bytes; no file at that path was read.
  EXPECT_EQ(desk_.stored, R"({"path":"/etc/passwd"})");
  EXPECT_TRUE(desk_.last.accept_gaps);
  EXPECT_EQ(desk_.last.serial, "");

  const int before = desk_.imports;
  // 1001 bytes is one past import_max_bytes (413), and an empty body is a 400. Neither reaches the
  // desk, and neither leaves a file behind.
  EXPECT_EQ(Call("POST", "/api/import-afd", kBearer, std::string(1001, '1')).status, 413);
  EXPECT_EQ(Call("POST", "/api/import-afd", kBearer, "").status, 400);
  EXPECT_EQ(desk_.imports, before);
  EXPECT_TRUE(std::filesystem::is_empty(uploads_.path()));
}

// Every answer names the install. Without the token or a session only
// /healthz, the login and (from loopback) /metrics answer; / shows the login
// form.
TEST_F(Endpoint, EveryRouteNeedsTheCredential) {
  const std::string session = SessionCookie();
  struct Case {
    const char* method;
    const char* path;
    int none, wrong, bearer, cookie;
  };
  // The columns are no credential, a token with its last character changed, the right bearer, and
  // the session cookie. Collect shows 409 in the cookie column because the bearer call in the same
  // case had already started the cycle. sync-time is 503 because Direct sends no body, so the desk
  // gets no serial. login-code refuses the cookie.
  const Case cases[] = {
      {"GET", "/api/status", 401, 401, 200, 200},
      {"POST", "/api/collect", 401, 401, 202, 409},
      {"POST", "/api/sync-time", 401, 401, 503, 503},
      {"POST", "/api/login-code", 401, 401, 200, 401},
      {"GET", "/healthz", 200, 200, 200, 200},
      {"GET", "/metrics", 200, 200, 200, 200},
  };
  for (const Case& c : cases) {
    desk_.running.reset();
    const int got[] = {
        Direct(c.method, c.path, "").status,
        Direct(c.method, c.path, "Bearer s3cret-token-of-this-install-012345678X").status,
        Direct(c.method, c.path, kBearer).status, Direct(c.method, c.path, "", session).status};
    EXPECT_EQ(got[0], c.none) << c.path;
    EXPECT_EQ(got[1], c.wrong) << c.path;
    EXPECT_EQ(got[2], c.bearer) << c.path;
    EXPECT_EQ(got[3], c.cookie) << c.path;
  }
  // The same /metrics request from a non-loopback peer needs a credential.
  EXPECT_EQ(Direct("GET", "/metrics", "", "", "192.0.2.7").status, 401) << "from the network";
  // A forged cookie is ignored: /metrics still answers from loopback, and /api/status refuses it.
  EXPECT_EQ(Direct("GET", "/metrics", "", "pontalis_sessao=forged").status, 200);
  EXPECT_EQ(Direct("GET", "/api/status", "", "pontalis_sessao=forged").status, 401);

  const StatusReply login = Direct("GET", "/", "");
  EXPECT_EQ(login.status, 200);
  EXPECT_NE(login.body.find("<form id=\"entrar\""), std::string::npos);
  EXPECT_EQ(login.body.find("data-serial"), std::string::npos) << "no status without a session";

  const StatusReply health = Direct("GET", "/healthz", "");
  EXPECT_EQ(health.body, "ok 0123456789abcdef0123456789abcdef\n");
  // The install header is on the login page, /healthz, a 401 and a 404 alike.
  for (const StatusReply& reply :
       {login, health, Direct("GET", "/api/status", ""), Direct("GET", "/nothing", kBearer)}) {
    EXPECT_EQ(Header(reply, kInstallHeader), "0123456789abcdef0123456789abcdef");
  }
  // The real server sends the header too.
  const auto over_the_wire = Call("GET", "/healthz", "");
  EXPECT_EQ(over_the_wire.body, health.body);
}

// A code works once and only within its two minutes; the form takes the
// token; each opens a session whose cookie the browser keeps to itself.
TEST_F(Endpoint, LoginByCodeOrToken) {
  // A fresh code redeemed by GET /login gives 303 with a cookie; the same request again gets 401.
  const std::string code = sessions_.NewCode();
  StatusRequest request;
  request.method = "GET";
  request.path = "/login";
  request.query["code"] = code;
  const StatusReply first = HandleStatusRequest(request, desk_, access_);
  EXPECT_EQ(first.status, 303);
  const std::string cookie = Header(first, "Set-Cookie");
  // Max-Age=43200 is twelve hours in seconds.
  for (const char* part : {"HttpOnly", "SameSite=Strict", "Max-Age=43200", "Path=/"})
    EXPECT_NE(cookie.find(part), std::string::npos) << cookie;
  // The name=value part before the first ';' is what a browser sends back.
  const std::string pair = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(Direct("GET", "/api/status", "", pair).status, 200);
  EXPECT_EQ(HandleStatusRequest(request, desk_, access_).status, 401) << "the code was used";

  // Explicit times test the edges. A code one second past kCodeLife is refused, and one five
  // seconds inside it is redeemed. A session made exactly kSessionLife ago is already invalid.
  const auto now = PageSessions::Clock::now();
  const std::string old =
      sessions_.NewCode(now - PageSessions::kCodeLife - std::chrono::seconds(1));
  EXPECT_FALSE(sessions_.Redeem(old, now)) << "expired";
  const std::string fresh =
      sessions_.NewCode(now - PageSessions::kCodeLife + std::chrono::seconds(5));
  EXPECT_TRUE(sessions_.Redeem(fresh, now));
  const std::string id = sessions_.NewSession(now - PageSessions::kSessionLife);
  EXPECT_FALSE(sessions_.Valid(std::string(PageSessions::kCookieName) + "=" + id, now));

  request.method = "POST";
  request.query.clear();
  request.body = "token=wrong";
  EXPECT_EQ(HandleStatusRequest(request, desk_, access_).status, 401);
  request.body = std::string("token=") + kToken;
  const StatusReply typed = HandleStatusRequest(request, desk_, access_);
  EXPECT_EQ(typed.status, 303);
  // The first 50 characters of the Set-Cookie value are sent back as the cookie, and they open /
  // with 200.
  EXPECT_EQ(Direct("GET", "/", "", Header(typed, "Set-Cookie").substr(0, 50)).status, 200);
}

// A page of another site can make the browser post to this address (a form,
// a no-cors fetch), or reach it under a name of its own that resolves to
// loopback; the browser then names that page's origin, or that name in Host.
TEST_F(Endpoint, RequestsFromOtherSitesAreRefused) {
  // The server's own host:port, the only origin the page's button would name.
  const std::string here = "127.0.0.1:" + std::to_string(server_->Port());
  const std::string body = R"({"serial":"12"})";
  struct Case {
    const char* method;
    const char* path;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  // A POST from a foreign origin, from "null" or from loopback on another port gets 403. /metrics
  // under a foreign Host gets 401 even from loopback. The server's own origin and a localhost Host
  // are accepted.
  const Case cases[] = {
      {"POST", "/api/collect", {{"Origin", "http://evil.example"}}, 403},
      {"POST", "/api/collect", {{"Origin", "null"}}, 403},
      {"POST", "/api/collect", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"POST", "/api/import-afd", {{"Origin", "http://evil.example"}}, 403},
      {"POST", "/api/sync-time", {{"Origin", "https://evil.example"}}, 403},
      {"POST", "/login", {{"Origin", "http://evil.example"}}, 403},
      {"GET", "/metrics", {{"Host", "rebound.evil.example"}}, 401},
      // The page's own button, and tools that send no Origin.
      {"POST", "/api/collect", {{"Origin", "http://" + here}}, 202},
      {"GET", "/api/status", {{"Host", "localhost:" + std::to_string(server_->Port())}}, 200},
  };
  for (const Case& c : cases) {
    desk_.running.reset();
    // /metrics is called without a credential and the other paths with the bearer; every POST
    // carries the JSON body.
    const auto answer =
        Call(c.method, c.path, std::string(c.path) == "/metrics" ? "" : kBearer,
             std::string(c.method) == "POST" ? std::optional(body) : std::nullopt, c.headers);
    EXPECT_EQ(answer.status, c.status)
        << c.method << " " << c.path << " " << c.headers[0].first << ": " << c.headers[0].second;
    if (c.status == 403) {
      // A refused POST never reached the desk: no cycle was started, and at the end no import had
      // been made.
      EXPECT_FALSE(desk_.running) << c.headers[0].second;
    }
  }
  EXPECT_EQ(desk_.imports, 0);
}

TEST_F(Endpoint, BusyPortIsReported) {
  std::string error;
  // The handler is never reached, since the bind fails; the error must name the port and "endereço
  // em uso".
  auto second = StartStatusServer(
      "127.0.0.1", server_->Port(), [](const StatusRequest&) { return StatusReply{}; }, error);
  EXPECT_FALSE(second);
  EXPECT_NE(error.find(std::to_string(server_->Port())), std::string::npos);
  EXPECT_NE(error.find("endereço em uso"), std::string::npos) << error;
}

}  // namespace
}  // namespace pontalis::status
