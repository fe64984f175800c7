/*
 * Drives TRestPadrao::ExecutaComandoRest against a local idsim HttpServer, a refused port, or
 * counting and recording HTTP clients. It checks how every answer is normalised into a JSON array,
 * how the URL, method and headers are built, and how retries, the USING_REST busy flag, the answer
 * wait and the time-out behave. ScriptedServer lets a test change the reply between calls on one
 * server. Call fills the long parameter list with fixed defaults, so that table rows differ only
 * in what they test. Timing assertions use steady_clock through MsSince.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "HttpServer.h"
#include "TestSupport.h"
#include "drivers/RestPadrao.h"

namespace pontalis {
namespace {

using idsim::HttpServer;
using idsim::Reply;
using testing::CountingHttpClient;
using testing::RecordingHttpClient;
using testing::RefusedPort;
using Clock = std::chrono::steady_clock;

// Whole milliseconds since start, taken on the monotonic clock so that wall-clock changes cannot
// skew the timing assertions. The cast truncates, so 999.9 ms reads as 999.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A server whose next answers the test sets.
class ScriptedServer {
 public:
  // The handler lambda captures this and calls Next on every request, possibly from the server's
  // own thread. This works because mutex_ and reply_ are declared, and so initialised, before
  // server_.
  explicit ScriptedServer(bool tls = false)
      : server_([this](const idsim::Request&) { return Next(); }, tls) {}
  // Replaces the reply for all later requests. The lock pairs with Next, so a change from the test
  // thread never races a read on the server thread.
  void Answer(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  HttpServer& server() { return server_; }

 private:
  // Returns a copy taken under the lock, so each request gets one whole reply even if Answer runs
  // at the same moment.
  Reply Next() {
    std::lock_guard lock(mutex_);
    return reply_;
  }
  std::mutex mutex_;
  // Default reply, so a test that never calls Answer still gets a 200 with an empty object, which
  // normalises to [].
  Reply reply_{200, "application/json", "{}"};
  HttpServer server_;  // last: stops before the reply goes away
};

// Always sends the body {"a":1} with an empty user and password. The 0 after the header is the
// slot the time-out test sets to 200. The defaults mean no header object, the default method, no
// busy wait and no retry.
Json Call(TRestPadrao& rest, const std::string& url, const std::string& funcao,
          const std::optional<Json>& header = std::nullopt, const std::string& method = "",
          int waiting = 0, int retry = 0) {
  return rest.ExecutaComandoRest(url, funcao, Json{{"a", 1}}, "", "", waiting, header, 0, retry,
                                 method);
}

// Each row pairs an answer with the array the caller must get. An object is wrapped, and an array
// passes through. A sole "result" key holding a one-element array is unwrapped: ["ok"] becomes
// "ok", and [["x","y"]] becomes the inner array. An empty array or extra keys keep the object
// whole. Empty JSON and an empty body give [], plain text becomes {"result": text}, and the status
// code changes none of this.
TEST(RestPadrao, NormalisesEveryKindOfAnswerIntoAnArray) {
  struct Row {
    int status;
    const char* body;
    const char* expected;
  };
  const Row rows[] = {
      {200, R"({"id":7})", R"([{"id":7}])"},
      {200, R"([{"a":1},{"b":2}])", R"([{"a":1},{"b":2}])"},
      {200, R"(["x",3])", R"(["x",3])"},
      {200, R"({"result":["ok"]})", R"([{"result":"ok"}])"},
      {200, R"({"result":[["x","y"]]})", R"(["x","y"])"},
      {200, R"({"result":"x"})", R"([{"result":"x"}])"},
      {200, R"({"result":[]})", R"([{"result":[]}])"},
      {200, R"({"result":["a"],"more":1})", R"([{"result":["a"],"more":1}])"},
      {200, R"({"a":{}})", R"([{"a":{}}])"},
      {200, "{}", "[]"},
      {200, "[]", "[]"},
      {200, "", "[]"},
      {200, "OK", R"([{"result":"OK"}])"},
      {500, R"({"error":"boom"})", R"([{"error":"boom"}])"},
      {404, "not here", R"([{"result":"not here"}])"},
  };
  ScriptedServer server;
  TRestPadrao rest;
  // One server and one TRestPadrao serve every row, so each row also checks that nothing from the
  // previous call carries over.
  for (const Row& row : rows) {
    server.Answer(Reply{row.status, "application/json", row.body});
    Json result = Call(rest, server.server().BaseUrl(), "x.fcgi");
    EXPECT_EQ(JsonText(result), row.expected) << "answer: " << row.body;
  }
}

// A body too deep to parse is returned unchanged as text under "result" instead of failing. The
// second half checks that the depth guard still accepts ordinary nesting.
TEST(RestPadrao, AnswerNestedTooDeeplyIsTakenAsPlainText) {
  // 100,000 nested arrays: small enough for any clock to send, deep enough
  // to exhaust the stack of a recursive writer.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  ScriptedServer server;
  server.Answer(Reply{200, "application/json", deep});
  TRestPadrao rest;
  Json result = Call(rest, server.server().BaseUrl(), "x.fcgi");
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0]["result"], deep);

  // Ordinary nesting is still read as JSON.
  server.Answer(Reply{200, "application/json", R"({"a":[[[{"b":[1]}]]]})"});
  EXPECT_EQ(JsonText(Call(rest, server.server().BaseUrl(), "x.fcgi")),
            R"([{"a":[[[{"b":[1]}]]]}])");
}

// A refused connection does not throw. It yields one element whose text names the resource and
// ends in "|". USING_REST is cleared, so the object can be used again.
TEST(RestPadrao, TransportFailureBecomesAnErrorTextResult) {
  RefusedPort refused;
  TRestPadrao rest;
  Json result = Call(rest, refused.Address(), "login.fcgi");
  ASSERT_EQ(result.size(), 1u);
  const std::string text = result[0]["result"];
  EXPECT_TRUE(text.starts_with("error: (login.fcgi) REST request failed: ")) << text;
  EXPECT_TRUE(text.ends_with("|")) << text;
  EXPECT_FALSE(rest.USING_REST);
}

// The rows cover a bare host:port without a scheme, trailing slashes on both parts, a query string
// kept as sent, and a nested path. For example, "login.fcgi/" reaches the server as "/login.fcgi".
// REST_FUNCTION must equal that target without its leading slash.
TEST(RestPadrao, JoinsBaseAndResourceWithExactlyOneSlash) {
  ScriptedServer server;
  TRestPadrao rest;
  const std::string host = server.server().Address();
  struct Row {
    std::string url, funcao, target;
  };
  const Row rows[] = {
      {host, "login.fcgi", "/login.fcgi"},
      {"http://" + host + "/", "login.fcgi/", "/login.fcgi"},
      {"http://" + host, "add_users.fcgi?session=ab&mode=671",
       "/add_users.fcgi?session=ab&mode=671"},
      {"http://" + host + "/", "a/b.fcgi", "/a/b.fcgi"},
  };
  for (const Row& row : rows) {
    server.server().ClearRequests();
    Call(rest, row.url, row.funcao);
    auto requests = server.server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, row.target) << row.url << " + " << row.funcao;
    EXPECT_EQ(rest.REST_FUNCTION, row.target.substr(1));
  }
}

// An https base URL with a trailing slash reaches the TLS server, and its JSON answer is
// normalised as usual.
TEST(RestPadrao, KeepsAnHttpsSchemeAndAcceptsSelfSignedCertificates) {
  ScriptedServer server(/*tls=*/true);
  server.Answer(Reply{200, "application/json", R"({"session":"s1"})"});
  TRestPadrao rest;
  Json result = Call(rest, server.server().BaseUrl() + "/", "login.fcgi");
  EXPECT_EQ(JsonText(result), R"([{"session":"s1"}])");
}

// The verb sent depends on both the method text and whether a header object is given. In these
// rows, without a header object "put" and "delete" change the verb but "get" still sends POST.
// With a header object, "Get", "PUT" and "DELETE" are honoured, while an empty method or "PATCH"
// sends POST.
TEST(RestPadrao, ChoosesTheMethodByTableAndHeaderObject) {
  struct Row {
    const char* method;
    bool header;
    const char* sent;
  };
  const Row rows[] = {
      {"", false, "POST"},         {"", true, "POST"},         {"get", false, "POST"},
      {"Get", true, "GET"},        {"put", false, "PUT"},      {"PUT", true, "PUT"},
      {"delete", false, "DELETE"}, {"DELETE", true, "DELETE"}, {"PATCH", true, "POST"},
  };
  ScriptedServer server;
  TRestPadrao rest;
  for (const Row& row : rows) {
    server.server().ClearRequests();
    std::optional<Json> header;
    if (row.header) header = Json{{"X-A", "1"}};
    Call(rest, server.server().BaseUrl(), "m", header, row.method);
    auto requests = server.server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, row.sent) << row.method << (row.header ? " with" : " without");
    // The server reads no body of a GET; its announced length shows it was sent.
    if (std::string(row.sent) != "GET") {
      EXPECT_EQ(requests[0].body, R"({"a":1})");
    }
    // 7 is the byte length of {"a":1}. It is checked for every verb, GET included, because the
    // server reads no GET body.
    EXPECT_EQ(requests[0].Header("Content-Length"), "7");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  }
}

// Without a header object, Basic authorisation is built from the user and password even when both
// are empty. The fixed User-Agent and Accept values are sent too. A null body yields no body and
// no Content-Type.
TEST(RestPadrao, WithoutHeaderObjectSendsBasicAuthorisationEvenWhenEmpty) {
  ScriptedServer server;
  TRestPadrao rest;
  rest.ExecutaComandoRest(server.server().BaseUrl(), "a", std::nullopt, "", "", 0, std::nullopt, 0,
                          0, "");
  rest.ExecutaComandoRest(server.server().BaseUrl(), "b", std::nullopt, "admin", "zulop", 0,
                          std::nullopt, 0, 0, "");
  auto requests = server.server().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Basic Og==");
  EXPECT_EQ(requests[1].Header("Authorization"), "Basic YWRtaW46enVsb3A=");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Pontalis - 1000");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].Header("Content-Type"), "");
}

// An object of exactly {"key","value"} becomes one header named by key. Any other object sends
// each member as a header, with numbers and booleans written as text. An empty key or a null value
// falls back to the member-per-header form: {"key":"K","value":null} sends "key: K" and "value:
// null". With a header object, no Authorization is sent and Accept takes a different value.
TEST(RestPadrao, HeaderObjectRules) {
  struct Row {
    const char* header;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  const Row rows[] = {
      {R"({"key":"X-Token","value":"abc"})", {{"X-Token", "abc"}}},
      {R"({"A":"1","B":2,"C":true})", {{"A", "1"}, {"B", "2"}, {"C", "true"}}},
      {R"({"key":"","value":"v"})", {{"key", ""}, {"value", "v"}}},
      {R"({"key":"K","value":null})", {{"key", "K"}, {"value", "null"}}},
  };
  ScriptedServer server;
  // The recording client keeps each request it is asked to send in the shared vector, so the test
  // can compare what the helper built with what the server received.
  auto sent = std::make_shared<std::vector<HttpRequest>>();
  TRestPadrao rest(std::make_unique<RecordingHttpClient>(sent));
  for (const Row& row : rows) {
    server.server().ClearRequests();
    sent->clear();
    Call(rest, server.server().BaseUrl(), "h", Json::parse(row.header));
    auto requests = server.server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(sent->size(), 1u);
    const auto& got = requests[0];
    EXPECT_EQ(got.Header("Authorization"), "") << row.header;
    EXPECT_EQ(got.Header("Accept"), "application/json;q=0.9,text/plain;q=0.9,text/html");
    for (const auto& [name, value] : row.expected) {
      // What the helper asked the transport to send, and, for a header with
      // a value, what the server received (it drops empty headers).
      bool asked = false;
      for (const auto& [n, v] : sent->front().headers) asked |= n == name && v == value;
      EXPECT_TRUE(asked) << row.header << " lacks " << name << ": " << value;
      if (value.empty()) continue;
      bool found = false;
      for (const auto& [n, v] : got.headers) found |= n == name && v == value;
      EXPECT_TRUE(found) << row.header << " did not reach the server: " << name << ": " << value;
    }
    // For the one-header form, also check that no literal "key" header slipped through.
    if (row.expected.size() == 1) {
      EXPECT_EQ(got.Header("key"), "") << row.header;
    }
  }
}

// A CR LF in a header value throws invalid_argument before anything is sent. USING_REST is left
// false, so the next call on the same object succeeds.
TEST(RestPadrao, RefusesHeaderValuesWithLineBreaksAndStaysUsable) {
  ScriptedServer server;
  TRestPadrao rest;
  EXPECT_THROW(Call(rest, server.server().BaseUrl(), "h", Json{{"X", "a\r\nInjected: 1"}}),
               std::invalid_argument);
  EXPECT_FALSE(rest.USING_REST);
  EXPECT_TRUE(server.server().Requests().empty());
  EXPECT_EQ(JsonText(Call(rest, server.server().BaseUrl(), "h")), "[]");
}

// The per-call retry overrides the object's Retry unless it is negative; -1 falls back to Retry.
// Attempts equal retries plus one: pRetry 2 gives 3 requests, and Retry 3 with pRetry -1 gives 4.
// RetryPauseMs of 5 keeps the loop fast.
TEST(RestPadrao, RetriesAFailedRequestAsOftenAsAsked) {
  struct Row {
    int module_retry;
    int p_retry;
    int requests;
  };
  const Row rows[] = {{1, -1, 2}, {1, 0, 1}, {1, 2, 3}, {0, -1, 1}, {3, -1, 4}};
  RefusedPort refused;
  for (const Row& row : rows) {
    auto count = std::make_shared<std::atomic<int>>(0);
    TRestPadrao rest(std::make_unique<CountingHttpClient>(count));
    rest.Retry = row.module_retry;
    rest.RetryPauseMs = 5;
    Json result = Call(rest, refused.Address(), "r", std::nullopt, "", 0, row.p_retry);
    EXPECT_EQ(count->load(), row.requests)
        << "Retry " << row.module_retry << " pRetry " << row.p_retry;
    EXPECT_NE(JsonText(result).find("REST request failed: "), std::string::npos);
  }
}

// With the object's default settings, pRetry -1 makes two attempts at least a second apart. A 500
// answer counts as an answer, not a transport failure, so even pRetry 2 sends only once.
TEST(RestPadrao, RetryComesOneSecondLaterAndNotForAnswers) {
  RefusedPort refused;
  auto count = std::make_shared<std::atomic<int>>(0);
  TRestPadrao rest(std::make_unique<CountingHttpClient>(count));
  auto start = Clock::now();
  Call(rest, refused.Address(), "r", std::nullopt, "", 0, -1);
  EXPECT_GE(MsSince(start), 1000);
  EXPECT_EQ(count->load(), 2);

  // An answer that merely mentions a failure in other words is not retried.
  ScriptedServer server;
  server.Answer(Reply{500, "text/plain", "request failed"});
  count->store(0);
  Call(rest, server.server().BaseUrl(), "r", std::nullopt, "", 0, 2);
  EXPECT_EQ(count->load(), 1);
}

// With USING_REST already set, the call polls in 100 ms steps up to the wait it was given. A wait
// of 150 allows one step, landing between 100 and 190 ms, while 0 gives up at once. Both return []
// without sending anything.
TEST(RestPadrao, BusyModuleWaitsInStepsOf100MsThenGivesUpWithoutSending) {
  ScriptedServer server;
  TRestPadrao rest;
  rest.USING_REST = true;

  auto start = Clock::now();
  EXPECT_EQ(JsonText(Call(rest, server.server().BaseUrl(), "b", std::nullopt, "", 150)), "[]");
  const auto waited = MsSince(start);
  EXPECT_GE(waited, 100);
  EXPECT_LT(waited, 190);

  start = Clock::now();
  EXPECT_EQ(JsonText(Call(rest, server.server().BaseUrl(), "b", std::nullopt, "", 0)), "[]");
  EXPECT_LT(MsSince(start), 50);

  EXPECT_TRUE(rest.USING_REST);  // the flag belongs to the call under way
  EXPECT_TRUE(server.server().Requests().empty());
}

// Another thread clears the flag after 150 ms, inside the 1000 ms wait. The call then sends its
// request and leaves the flag cleared when done.
TEST(RestPadrao, BusyModuleThatFreesUpInTimeIsUsed) {
  ScriptedServer server;
  server.Answer(Reply{200, "application/json", R"({"ok":1})"});
  TRestPadrao rest;
  rest.USING_REST = true;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    rest.USING_REST = false;
  });
  Json result = Call(rest, server.server().BaseUrl(), "b", std::nullopt, "", 1000);
  other.join();
  EXPECT_EQ(JsonText(result), R"([{"ok":1}])");
  EXPECT_FALSE(rest.USING_REST);
}

TEST(RestPadrao, EmptyAnswerCostsTheAnswerWaitOnly) {
  ScriptedServer server;
  server.Answer(Reply{200, "text/plain", ""});
  TRestPadrao rest;
  auto start = Clock::now();
  EXPECT_EQ(JsonText(Call(rest, server.server().BaseUrl(), "e", std::nullopt, "", 1000)), "[]");
  EXPECT_GE(MsSince(start), 500);  // Trunc(1000 / 200) steps of 100 ms

  // A non-empty answer ends the wait at once, so the same 1000 costs well under 400 ms.
  server.Answer(Reply{200, "application/json", R"({"id":1})"});
  start = Clock::now();
  EXPECT_EQ(JsonText(Call(rest, server.server().BaseUrl(), "e", std::nullopt, "", 1000)),
            R"([{"id":1}])");
  EXPECT_LT(MsSince(start), 400);
}

// Passing 200 in the time-out slot cuts off a reply delayed by 2000 ms. The result is the same
// error text as a refused connection, naming the resource.
TEST(RestPadrao, TimeOutEndsAStalledRequestAsAFailure) {
  ScriptedServer server;
  server.Answer(Reply{200, "application/json", "{}", /*delay_ms=*/2000});
  TRestPadrao rest;
  auto start = Clock::now();
  Json result = rest.ExecutaComandoRest(server.server().BaseUrl(), "slow", std::nullopt, "", "", 0,
                                        std::nullopt, 200, 0, "");
  EXPECT_LT(MsSince(start), 1500);
  EXPECT_NE(JsonText(result).find("error: (slow) REST request failed: "), std::string::npos);
}

}  // namespace
}  // namespace pontalis
