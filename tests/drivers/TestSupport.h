#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "drivers/HttpClient.h"
#include "base/LogSink.h"

namespace pontalis::testing {

// Records every log line as (kind, message).
class RecordingLog : public LogSink {
 public:
  void GeraLog(const std::string& tipo, const std::string& msg) override {
    lines.emplace_back(tipo, msg);
  }
  std::vector<std::pair<std::string, std::string>> lines;
};

// Counts the requests that reach the transport and hands them to the real
// one.
class CountingHttpClient : public HttpClient {
 public:
  explicit CountingHttpClient(std::shared_ptr<std::atomic<int>> count)
      : real_(MakeHttpClient()), count_(std::move(count)) {}
  HttpResponse Execute(const HttpRequest& request) override {
    ++*count_;
    return real_->Execute(request);
  }

 private:
  std::unique_ptr<HttpClient> real_;
  std::shared_ptr<std::atomic<int>> count_;
};

// Keeps every request the REST helper hands to the transport, then sends it
// through the real one.
class RecordingHttpClient : public HttpClient {
 public:
  explicit RecordingHttpClient(std::shared_ptr<std::vector<HttpRequest>> sent)
      : real_(MakeHttpClient()), sent_(std::move(sent)) {}
  HttpResponse Execute(const HttpRequest& request) override {
    sent_->push_back(request);
    return real_->Execute(request);
  }

 private:
  std::unique_ptr<HttpClient> real_;
  std::shared_ptr<std::vector<HttpRequest>> sent_;
};

// A loopback port that is bound but not listening: connections to it are
// refused for as long as the object lives.
class RefusedPort {
 public:
  RefusedPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusedPort() { close(fd_); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A fresh directory under the system's temp folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("drivers-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::string out;
  if (FILE* f = std::fopen(path.string().c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

inline std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) out.push_back(entry.path());
  return out;
}

}  // namespace pontalis::testing
