// The status endpoint's server on the HTTP Server API, called over loopback
// with the service's own WinHTTP client and with a plain WinSock exchange.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "drivers/HttpClient.h"
#include "status/StatusServer.h"

namespace pontalis::status {
namespace {

// Sends `request` as is and reads one answer: its head and as much body as
// its Content-Length announces.
std::string RawExchange(int port, const std::string& request) {
  // Connects over loopback, sends the whole request and reads one answer; WSAStartup is balanced
  // by WSACleanup before returning, and a failed connect yields an empty answer.
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<u_short>(port));
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    DWORD timeout = 10000;
    // The 10-second receive timeout ends recv with an error instead of hanging when the server
    // never answers.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    size_t sent = 0;
    // send may take only part of the buffer, so the loop resends the rest in pieces of at most 64
    // KiB.
    while (sent < request.size()) {
      const int n = send(s, request.data() + sent,
                         static_cast<int>(std::min<size_t>(request.size() - sent, 64 * 1024)), 0);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    char buf[4096];
    size_t body_at = std::string::npos;
    size_t want = 0;
    // Reading stops at 2 MiB whatever Content-Length says; without that header want stays 0 and
    // reading stops once the head is in.
    while (answer.size() < 2 * 1024 * 1024 &&
           (body_at == std::string::npos || answer.size() < body_at + want)) {
      const int n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
      if (body_at == std::string::npos &&
          (body_at = answer.find("\r\n\r\n")) != std::string::npos) {
        body_at += 4;
        // Searching with the leading CRLF matches the header at the start of a line; 18 is the
        // length of "\r\nContent-Length: ".
        const size_t cl = answer.find("\r\nContent-Length: ");
        if (cl != std::string::npos && cl < body_at)
          want = std::strtoul(answer.c_str() + cl + 18, nullptr, 10);
      }
    }
  }
  closesocket(s);
  WSACleanup();
  return answer;
}

class StatusServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port, read back through Port; the handler runs on the
  // server's threads and echoes what it was given so each test can check it.
  void SetUp() override {
    std::string error;
    server_ = StartStatusServer(
        "127.0.0.1", 0,
        [this](const StatusRequest& r) -> StatusReply {
          ++calls_;
          // The throw lets a test see how the server turns a handler exception into a response.
          if (r.path == "/throw") throw std::runtime_error("handler failed");
          // The tests expect read_body on "/stream", which has a limit of 1 << 20 bytes (1 MiB),
          // and empty on every other path.
          if (r.read_body) {
            std::string streamed;
            // Pieces are appended in order and the callback returns true to keep reading; whole
            // reports whether the body arrived complete.
            const bool whole = r.read_body([&](const char* data, size_t size) {
              streamed.append(data, size);
              return true;
            });
            // A missing query parameter shows as "-".
            const auto at = [&](const char* name) {
              const auto it = r.query.find(name);
              return it == r.query.end() ? std::string("-") : it->second;
            };
            // The last field is "s" only when the body came whole and every byte is 's', so 40960
            // such bytes end the answer with "40960|40960|s".
            return {200,
                    "text/plain; charset=utf-8",
                    at("serial") + "|" + at("name") + "|" + r.cookie + "|" + r.peer + "|" +
                        std::to_string(r.content_length) + "|" + std::to_string(streamed.size()) +
                        "|" + (whole && streamed == std::string(streamed.size(), 's') ? "s" : "?"),
                    {{"X-Pontalis-Install", "abc"}, {"Set-Cookie", "k=v; HttpOnly"}}};
          }
          // POST gets 201 and everything else 200, showing that the handler's status reaches the
          // client.
          return {r.method == "POST" ? 201 : 200,
                  "text/plain; charset=utf-8",
                  r.method + "|" + r.path + "|" + r.authorization + "|" + r.body,
                  {}};
        },
        error, StreamedRoute{"/stream", 1 << 20});
    ASSERT_NE(server_, nullptr) << error;
    ASSERT_GT(server_->Port(), 0);
  }

  HttpResponse Call(const std::string& method, const std::string& target,
                    std::optional<std::string> body = std::nullopt,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpRequest request;
    request.method = method;
    request.url = "http://127.0.0.1:" + std::to_string(server_->Port()) + target;
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.timeout_ms = 10000;
    return MakeHttpClient()->Execute(request);
  }

  std::unique_ptr<StatusServer> server_;
  // Atomic because the handler runs on the server's threads while the test reads the count.
  std::atomic<int> calls_{0};
};

TEST_F(StatusServerTest, PassesMethodPathAuthorizationAndBodyToTheHandler) {
  HttpResponse get = Call("GET", "/api/status?verbose=1&x=%20");
  EXPECT_EQ(get.status, 200);
  // The query string is not part of the path, and a missing Authorization header and empty body
  // both show as empty fields.
  EXPECT_EQ(get.body, "GET|/api/status||");

  HttpResponse post =
      Call("POST", "/api/clocks/7/sync", std::string("{\"now\":true}"),
           {{"Authorization", "Bearer s3cr3t"}, {"Content-Type", "application/json"}});
  EXPECT_EQ(post.status, 201);
  EXPECT_EQ(post.body, "POST|/api/clocks/7/sync|Bearer s3cr3t|{\"now\":true}");

  EXPECT_EQ(calls_, 2);
}

TEST_F(StatusServerTest, AnswersWithStatusLineContentTypeAndLength) {
  const std::string answer =
      RawExchange(server_->Port(),
                  "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->Port()) +
                      "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos)
      << answer;
  // 17 is the byte length of the body "GET|/api/status||".
  EXPECT_NE(answer.find("\r\nContent-Length: 17\r\n"), std::string::npos) << answer;
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "GET|/api/status||");
}

// A request larger than the first receive buffer (head and body together)
// still arrives whole. Sent through WinSock: Wine's WinHTTP client gives up on
// larger request bodies, and Wine's HTTP Server API stops reading a request
// after about 110 KiB, so the 1 MiB limit itself cannot be reached here.
TEST_F(StatusServerTest, TakesABodyLargerThanTheReceiveBuffer) {
  // 40 KiB of body together with the head is more than the server's first receive buffer holds,
  // yet stays under the sizes the comment above names as limits.
  const std::string body(40 * 1024, 'z');
  const std::string answer = RawExchange(
      server_->Port(),
      "PUT /big?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->Port()) +
          "\r\nAuthorization: Basic YTpi\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\n\r\n" + body);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer.substr(0, 200);
  ASSERT_NE(answer.find("\r\n\r\n"), std::string::npos);
  // The Authorization value is passed to the handler unchanged and the body comes back whole.
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "PUT|/big|Basic YTpi|" + body);
  EXPECT_EQ(calls_, 1);
}

// The streamed route hands its body over piece by piece; the query, the
// cookie and the peer reach the handler, its extra headers the client.
TEST_F(StatusServerTest, StreamsItsRouteAndPassesCookieQueryPeerAndHeaders) {
  const std::string body(40 * 1024, 's');
  const std::string answer = RawExchange(
      server_->Port(), "POST /stream?serial=12&name=a%20b.txt HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(server_->Port()) +
                           "\r\nCookie: pontalis_sessao=xyz\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer.substr(0, 300);
  EXPECT_NE(answer.find("\r\nX-Pontalis-Install: abc\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\r\nSet-Cookie: k=v; HttpOnly\r\n"), std::string::npos) << answer;
  ASSERT_NE(answer.find("\r\n\r\n"), std::string::npos);
  // %20 in the query is decoded to a space, the peer is the loopback address, and announced and
  // streamed sizes are both 40960.
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4),
            "12|a b.txt|pontalis_sessao=xyz|127.0.0.1|40960|40960|s");
}

TEST_F(StatusServerTest, AHandlerFailureIsAnInternalError) {
  HttpResponse failed = Call("GET", "/throw");
  EXPECT_EQ(failed.status, 500);
  // The exception's message becomes the body of the 500 answer.
  EXPECT_EQ(failed.body, "handler failed");
}

TEST_F(StatusServerTest, ATakenPortIsRefusedAndStoppingIsPrompt) {
  const int port = server_->Port();
  std::string error;
  auto second = StartStatusServer(
      "127.0.0.1", port, [](const StatusRequest&) { return StatusReply{}; }, error);
  // Starting on a taken port fails with null, and the error names the port.
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(error.find(std::to_string(port)), std::string::npos) << error;

  // Workers idle in their receive call: the destructor must reach them.
  const auto start = std::chrono::steady_clock::now();
  // Destroying the server must reach workers idling in their receive call and return within 2 s.
  server_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // And the port is open to a new server straight away.
  auto again = StartStatusServer(
      "127.0.0.1", port,
      [](const StatusRequest&) {
        return StatusReply{200, "application/json", "{}", {}};
      },
      error);
  // The port freed by the reset is taken again by a new server, which answers at once.
  ASSERT_NE(again, nullptr) << error;
  HttpRequest request;
  request.method = "GET";
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  request.timeout_ms = 10000;
  EXPECT_EQ(MakeHttpClient()->Execute(request).body, "{}");
}

}  // namespace
}  // namespace pontalis::status
