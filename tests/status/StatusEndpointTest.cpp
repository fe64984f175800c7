// The routes over a real server on loopback, reached with the service's own
// HTTP client.
#include <gtest/gtest.h>

#include <atomic>

#include "drivers/HttpClient.h"
#include "status/StatusJson.h"
#include "status/StatusRoutes.h"
#include "status/StatusServer.h"

namespace pontalis::status {
namespace {

using Json = nlohmann::ordered_json;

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
    if (paused) return {CollectAnswer::kRefused, {}};
    if (running) return {CollectAnswer::kRunning, *running};
    running = ParseIsoUtc("2026-12-13T02:00:00Z");
    return {CollectAnswer::kStarted, *running};
  }
  std::optional<Report> ImportAfd(const std::string& path, const std::string& serial) override {
    ++imports;
    return Report{{"path", path}, {"serial", serial}};
  }
  std::optional<Report> SyncTime(const std::optional<std::string>& serial, bool) override {
    if (!serial) return std::nullopt;
    return Report{{"serial", *serial}};
  }
  std::optional<TimePoint> running;
  bool paused = false;
  int imports = 0;
};

class Endpoint : public ::testing::Test {
 protected:
  void Start(const std::string& token) {
    std::string error;
    server_ = StartStatusServer(
        "127.0.0.1", 0,
        [this, token](const StatusRequest& r) { return HandleStatusRequest(r, desk_, token); },
        error);
    ASSERT_TRUE(server_) << error;
  }

  HttpResponse Call(const std::string& method, const std::string& path,
                    const std::string& authorization = {}, std::optional<std::string> body = {},
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpRequest request;
    request.headers = std::move(headers);
    request.method = method;
    request.url = "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
    if (!authorization.empty()) request.headers.emplace_back("Authorization", authorization);
    if (body) request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
    request.timeout_ms = 5000;
    return client_->Execute(request);
  }

  ScriptedDesk desk_;
  std::unique_ptr<StatusServer> server_;
  std::unique_ptr<HttpClient> client_ = MakeHttpClient();
};

TEST_F(Endpoint, RoutesWithoutToken) {
  Start("");
  const auto status = Call("GET", "/api/status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(Json::parse(status.body)["clocks"][0]["state"], "offline");
  EXPECT_NE(Call("GET", "/").body.find("class=\"offline\""), std::string::npos);
  EXPECT_NE(Call("GET", "/metrics").body.find("pontalis_clock_up"), std::string::npos);

  EXPECT_EQ(Call("POST", "/api/collect", {}, "").status, 202);
  const auto busy = Call("POST", "/api/collect", {}, "");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(Json::parse(busy.body)["cycle_started"], "2026-12-13T02:00:00Z");
  desk_.paused = true;
  EXPECT_EQ(Call("POST", "/api/collect", {}, "").status, 503);

  const auto import = Call("POST", "/api/import-afd", {}, R"({"path":"/x/a.txt","serial":"12"})");
  EXPECT_EQ(import.status, 200);
  EXPECT_EQ(Json::parse(import.body)["serial"], "12");
  for (const char* bad :
       {"", "[]", "{\"path\":\"a\"}", "{\"path\":1,\"serial\":\"2\"}", "not json"}) {
    EXPECT_EQ(Call("POST", "/api/import-afd", {}, std::string(bad)).status, 400) << bad;
  }
  EXPECT_EQ(Call("POST", "/api/sync-time", {}, R"({"serial":"5"})").status, 200);
  EXPECT_EQ(Call("POST", "/api/sync-time", {}, "{}").status, 503);  // the desk gave no report
  EXPECT_EQ(Call("POST", "/api/sync-time", {}, R"({"serial":5})").status, 400);
  EXPECT_EQ(Call("GET", "/api/collect").status, 405);
  EXPECT_EQ(Call("POST", "/api/status", {}, "").status, 405);
  EXPECT_EQ(Call("GET", "/nothing").status, 404);
}

TEST_F(Endpoint, EveryRouteNeedsTheTokenOnceOneIsSet) {
  Start("s3cret");
  for (const char* path : {"/", "/api/status", "/metrics"}) {
    EXPECT_EQ(Call("GET", path).status, 401) << path;
    EXPECT_EQ(Call("GET", path, "Bearer wrong").status, 401) << path;
    EXPECT_EQ(Call("GET", path, "Bearer s3cret").status, 200) << path;
  }
  EXPECT_EQ(Call("POST", "/api/collect", {}, "").status, 401);
  EXPECT_FALSE(desk_.running);  // refused before it reached the service
  EXPECT_EQ(Call("POST", "/api/collect", "Bearer s3cret", "").status, 202);
}

// A page of another site can make the browser post to this address (a form,
// a no-cors fetch), or reach it under a name of its own that resolves to
// loopback; the browser then names that page's origin, or that name in Host.
TEST_F(Endpoint, RequestsFromOtherSitesAreRefused) {
  Start("");
  const std::string here = "127.0.0.1:" + std::to_string(server_->Port());
  const std::string body = R"({"path":"/etc/passwd","serial":"12"})";
  struct Case {
    const char* method;
    const char* path;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  const Case cases[] = {
      {"POST", "/api/collect", {{"Origin", "http://evil.example"}}, 403},
      {"POST", "/api/collect", {{"Origin", "null"}}, 403},
      {"POST", "/api/collect", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"POST", "/api/import-afd", {{"Origin", "http://evil.example"}}, 403},
      {"POST", "/api/sync-time", {{"Origin", "https://evil.example"}}, 403},
      {"GET", "/api/status", {{"Host", "evil.example:" + std::to_string(server_->Port())}}, 403},
      {"POST", "/api/collect", {{"Host", "rebound.evil.example"}}, 403},
      // The page's own button, and tools that send no Origin.
      {"POST", "/api/collect", {{"Origin", "http://" + here}}, 202},
      {"GET", "/api/status", {{"Host", "localhost:" + std::to_string(server_->Port())}}, 200},
  };
  for (const Case& c : cases) {
    desk_.running.reset();
    const auto answer =
        Call(c.method, c.path, {},
             std::string(c.method) == "POST" ? std::optional(body) : std::nullopt, c.headers);
    EXPECT_EQ(answer.status, c.status)
        << c.method << " " << c.path << " " << c.headers[0].first << ": " << c.headers[0].second;
    if (c.status == 403) {
      EXPECT_FALSE(desk_.running) << c.headers[0].second;
    }
  }
  EXPECT_EQ(desk_.imports, 0);
}

TEST_F(Endpoint, BusyPortIsReported) {
  Start("");
  std::string error;
  auto second = StartStatusServer(
      "127.0.0.1", server_->Port(), [](const StatusRequest&) { return StatusReply{}; }, error);
  EXPECT_FALSE(second);
  EXPECT_NE(error.find(std::to_string(server_->Port())), std::string::npos);
}

}  // namespace
}  // namespace pontalis::status
