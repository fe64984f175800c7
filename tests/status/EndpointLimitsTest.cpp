// The status endpoint against hostile clients over real sockets: a request
// line or a head without end, a body declared far larger than a route takes,
// and a crowd of idle or dripping connections from another address. Each
// must be answered or dropped by the server itself, while a normal request
// from another client still gets through.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "drivers/HttpClient.h"
#include "status/StatusServer.h"

namespace pontalis::status {
namespace {

// A connected TCP socket, closed when it goes.
class Client {
 public:
  // `from` is the client's own address: any of 127.0.0.0/8 reaches loopback.
  Client(int port, const char* from) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  // Whether the server closed the connection, as the last read saw it.
  bool closed() const { return closed_; }

  // False once the server no longer takes bytes.
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  bool Readable(int wait_ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, wait_ms) == 1;
  }
  // Everything the server sends until it closes, or `wait_ms` passes.
  std::string ReadUntilClosed(int wait_ms) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (!Readable(50)) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // Sends `chunk` again and again, up to `limit` bytes, until the server
  // answers; then reads its answer.
  std::string FloodUntilAnswered(const std::string& chunk, size_t limit) {
    for (size_t sent = 0; sent < limit && !Readable(0); sent += chunk.size()) {
      if (!Send(chunk)) break;
    }
    return ReadUntilClosed(5000);
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

class EndpointLimits : public ::testing::Test {
 protected:
  void Start(StatusServerLimits limits = {}) {
    std::string error;
    server_ = StartStatusServer(
        "127.0.0.1", 0,
        [](const StatusRequest& r) {
          return StatusReply{200, "text/plain",
                             r.method + " " + r.path + " " + std::to_string(r.body.size()), {}};
        },
        error, limits);
    ASSERT_TRUE(server_) << error;
  }
  int Port() const { return server_->Port(); }

  // The status and body, or the transport's failure as the body with status 0.
  HttpResponse Get(const std::string& path) {
    HttpRequest request;
    request.method = "GET";
    request.url = "http://127.0.0.1:" + std::to_string(Port()) + path;
    request.timeout_ms = 5000;
    try {
      return MakeHttpClient()->Execute(request);
    } catch (const std::exception& e) {
      return HttpResponse{0, e.what()};
    }
  }

  std::unique_ptr<StatusServer> server_;
};

// A request line or a head that never ends used to be kept whole in memory
// (half a gigabyte for one request); now the server answers at its limit.
TEST_F(EndpointLimits, EndlessRequestLineOrHeadIsAnsweredAtItsLimit) {
  Start();
  {
    Client c(Port(), "127.0.0.2");
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.Send("GET /"));
    EXPECT_EQ(StatusLine(c.FloodUntilAnswered(std::string(4096, 'a'), 64 << 20)),
              "HTTP/1.1 414 URI Too Long");
  }
  {
    Client c(Port(), "127.0.0.2");
    ASSERT_TRUE(c.Send("GET /api/status HTTP/1.1\r\nHost: x\r\n"));
    EXPECT_EQ(
        StatusLine(c.FloodUntilAnswered("X-Fill: " + std::string(1000, 'b') + "\r\n", 64 << 20)),
        "HTTP/1.1 431 Request Header Fields Too Large");
  }
  {
    Client c(Port(), "127.0.0.2");
    ASSERT_TRUE(c.Send("GET /api/status HTTP/1.1\r\nX-Long: "));
    EXPECT_EQ(StatusLine(c.FloodUntilAnswered(std::string(4096, 'c'), 64 << 20)),
              "HTTP/1.1 431 Request Header Fields Too Large");
  }
  EXPECT_EQ(Get("/api/status").status, 200);
}

// A body declared larger than its route takes is refused from the declared
// length at once: nothing of it is read. A route given a larger limit takes
// one of that size.
TEST_F(EndpointLimits, BodyOverItsRoutesLimitIsRefusedFromTheDeclaredLength) {
  StatusServerLimits limits;
  limits.route_body = {{"/big", 512 * 1024}};
  Start(limits);
  {
    Client c(Port(), "127.0.0.2");
    ASSERT_TRUE(
        c.Send("POST /api/collect HTTP/1.1\r\nHost: x\r\nContent-Length: 10737418240\r\n"
               "\r\n"));
    EXPECT_TRUE(c.Readable(3000)) << "no answer without the body";
    EXPECT_EQ(StatusLine(c.ReadUntilClosed(1000)), "HTTP/1.1 413 Payload Too Large");
  }
  const std::string just_over(limits.body + 1, 'x');
  const std::string big(400 * 1024, 'y');
  struct Case {
    const char* path;
    const std::string& body;
    const char* status_line;
  } cases[] = {
      {"/api/collect", just_over, "HTTP/1.1 413 Payload Too Large"},
      {"/big", big, "HTTP/1.1 200 OK"},
  };
  for (const Case& k : cases) {
    Client c(Port(), "127.0.0.2");
    ASSERT_TRUE(c.Send(std::string("POST ") + k.path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                       std::to_string(k.body.size()) + "\r\n\r\n"));
    c.Send(k.body);
    const std::string reply = c.ReadUntilClosed(5000);
    EXPECT_EQ(StatusLine(reply), k.status_line) << k.path;
    if (k.status_line[9] == '2') {
      EXPECT_NE(reply.find("POST /big " + std::to_string(big.size())), std::string::npos);
    }
  }
}

// Two hundred connections from one address, idle or sending a header one
// byte at a time, used to take the endpoint down for two minutes. A client
// at another address is still answered while they stay open, and the server
// closes a head that does not arrive in time.
TEST_F(EndpointLimits, IdleAndDrippingConnectionsDoNotStopOtherClients) {
  StatusServerLimits limits;
  limits.head_timeout_ms = 1500;
  Start(limits);
  std::vector<std::unique_ptr<Client>> crowd;
  for (int i = 0; i < 200; ++i) {
    crowd.push_back(std::make_unique<Client>(Port(), "127.0.0.2"));
    if (i % 2 == 1) crowd.back()->Send("GET /api/status HTTP/1.1\r\nX-Slow: ");
  }
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 1; i < crowd.size(); i += 2) crowd[i]->Send("z");
    const HttpResponse reply = Get("/api/status");
    EXPECT_EQ(reply.status, 200) << "round " << round << ": " << reply.body;
    EXPECT_EQ(reply.body, "GET /api/status 0");
  }
  // Connections that never finished a head are closed by the server.
  for (const size_t i : {size_t{0}, size_t{1}, crowd.size() - 1}) {
    EXPECT_EQ(crowd[i]->ReadUntilClosed(10000).find("HTTP/1.1 200"), std::string::npos) << i;
    EXPECT_TRUE(crowd[i]->closed()) << i;
  }
}

}  // namespace
}  // namespace pontalis::status
