// The WinHTTP side of the HTTP layer against a one-shot HTTP server on
// loopback, written here with WinSock.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "drivers/HttpClient.h"

namespace pontalis {
namespace {

// Accepts one connection, keeps the request (head and body as announced by
// Content-Length) and answers with `reply`.
class OneShotServer {
 public:
  // Opens a loopback listener on a port the system picks and starts the single accept on a
  // background thread; WSAStartup here is paired with WSACleanup in the destructor.
  explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed sockaddr leaves the port at 0, so bind takes any free port and getsockname below
    // reads back which one was chosen.
    bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    int len = sizeof sa;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  // The listener is closed before the join so that an accept still waiting fails with
  // INVALID_SOCKET and Serve returns; without it a test that never connects would hang here.
  ~OneShotServer() {
    closesocket(listener_);  // ends a pending accept
    thread_.join();
    WSACleanup();
  }
  int port() const { return port_; }
  // Joining first ensures Serve has finished writing request_; a no-op thread then takes its place
  // so the destructor still has a joinable thread.
  std::string Request() {
    thread_.join();
    thread_ = std::thread([] {});
    return request_;
  }

 private:
  void Serve() {
    SOCKET c = accept(listener_, nullptr, nullptr);
    if (c == INVALID_SOCKET) return;
    char buf[4096];
    size_t body_at = std::string::npos;
    size_t want = 0;
    // Reading goes on until the head is seen and then until body_at + want bytes are in; a head of
    // 100 bytes with "Content-Length: 17" gives body_at 100 and stops at 117. A closed or failed
    // connection also ends the loop, and the reply is sent either way.
    while (body_at == std::string::npos || request_.size() < body_at + want) {
      const int n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request_.append(buf, static_cast<size_t>(n));
      if (body_at == std::string::npos &&
          (body_at = request_.find("\r\n\r\n")) != std::string::npos) {
        body_at += 4;
        const auto cl = request_.find("Content-Length: ");
        // Only a Content-Length found before the blank line counts, so body text that looks like
        // the header is ignored; 16 is the length of "Content-Length: ".
        if (cl != std::string::npos && cl < body_at) want = std::stoul(request_.substr(cl + 16));
      }
    }
    send(c, reply_.data(), static_cast<int>(reply_.size()), 0);
    // Shutting the send side marks the end of the reply for the client along with Connection:
    // close.
    shutdown(c, SD_SEND);
    closesocket(c);
  }

  std::string reply_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST(WinHttpClient, SendsTheRequestAsGivenAndReadsStatusAndBody) {
  OneShotServer server(
      "HTTP/1.1 404 Not Found\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"a\":\"b c\"}");
  auto client = MakeHttpClient();
  HttpRequest request;
  request.method = "POST";
  // The escaped space and the brackets must reach the server unchanged; the request line is
  // compared byte for byte below.
  request.url =
      "http://127.0.0.1:" + std::to_string(server.port()) + "/login.fcgi?session=a%20b&x=[1]";
  request.headers = {{"Content-Type", "application/json"}, {"User-Agent", "Pontalis"}};
  request.body = "{\"login\":\"admin\"}";
  request.timeout_ms = 5000;
  const HttpResponse response = client->Execute(request);
  // A 404 comes back as a status with its body, not as an exception.
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "{\"a\":\"b c\"}");

  // Request joins the server thread, so the whole request is in before it is inspected.
  const std::string seen = server.Request();
  EXPECT_EQ(seen.rfind("POST /login.fcgi?session=a%20b&x=[1] HTTP/1.1\r\n", 0), 0u) << seen;
  EXPECT_NE(seen.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\nUser-Agent: Pontalis\r\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.substr(seen.find("\r\n\r\n") + 4), "{\"login\":\"admin\"}");
}

}  // namespace
}  // namespace pontalis
