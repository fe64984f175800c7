// Headless Chromium driven over its DevTools pipe (--remote-debugging-pipe:
// JSON commands on fd 3, answers and events on fd 4, each ended by a NUL),
// for the tests that must click in the page as an operator would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace status_test {

// Launches Chromium with its DevTools pipe, opens a new page target and attaches to it in
// flattened mode, so later commands carry its sessionId. Navigate and Evaluate go through Send,
// which writes one command and reads until the answer with the same id arrives. Ready is false if
// any constructor step failed. The destructor kills and reaps the process.
class CdpBrowser {
 public:
  using Json = nlohmann::json;

  explicit CdpBrowser(const std::string& chromium) {
    int to_browser[2], from_browser[2];
    // O_CLOEXEC keeps these pipe ends out of the child, except for the copies that dup2 makes at
    // fds 3 and 4, which do not keep the flag.
    if (::pipe2(to_browser, O_CLOEXEC) != 0 || ::pipe2(from_browser, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_browser[0], 3);
    posix_spawn_file_actions_adddup2(&actions, from_browser[1], 4);
    // The browser's own output is discarded so it does not mix with the test output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string profile_arg = "--user-data-dir=" + profile_.path().string();
    std::vector<std::string> args = {chromium,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--remote-debugging-pipe",
                                     profile_arg,
                                     "about:blank"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so chromium must be a path to the binary.
    spawned_ = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_browser[0]);
    ::close(from_browser[1]);
    out_ = to_browser[1];
    in_ = from_browser[0];
    if (!spawned_) return;
    const Json target = Send("Target.createTarget", {{"url", "about:blank"}});
    if (!target.contains("targetId")) return;
    const Json attached =
        Send("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
    // An answer without a sessionId leaves session_ empty, and Ready reports that.
    session_ = attached.value("sessionId", "");
  }

  ~CdpBrowser() {
    if (out_ >= 0) ::close(out_);
    if (in_ >= 0) ::close(in_);
    if (spawned_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool Ready() const { return !session_.empty(); }

  // Opens `url` in the page and waits until it has loaded.
  void Navigate(const std::string& url) {
    Send("Page.navigate", {{"url", url}}, session_);
    // The short pause comes before polling, since right after the command the old page may still
    // report complete. Polling then waits up to 100 × 100 ms = 10 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 100 && Evaluate("document.readyState") != "complete"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // The value of a JavaScript expression in the page (awaited when a promise).
  Json Evaluate(const std::string& expression) {
    const Json answer = Send(
        "Runtime.evaluate",
        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, session_);
    // An undefined value or a failed call gives a null Json.
    return answer.contains("result") ? answer["result"].value("value", Json()) : Json();
  }

 private:
  // Sends a command and returns its "result"; events in between are
  // dropped. Null after 20 s without the answer.
  Json Send(const std::string& method, const Json& params, const std::string& session = {}) {
    // Ids rise with each command, and the answer is matched by its id.
    Json message = {{"id", ++next_id_}, {"method", method}, {"params", params}};
    if (!session.empty()) message["sessionId"] = session;
    // The trailing NUL ends the message for Chromium.
    const std::string text = message.dump() + '\0';
    if (::write(out_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      const size_t end = buffer_.find('\0');
      if (end != std::string::npos) {
        // Parsing without exceptions turns bad text into a non-object value, which the check below
        // skips.
        const Json got = Json::parse(buffer_.substr(0, end), nullptr, false);
        buffer_.erase(0, end + 1);
        // Events have no id, so they read as -1 and are dropped. A late answer to an earlier,
        // timed-out command is dropped too.
        if (got.is_object() && got.value("id", -1) == next_id_) return got.value("result", Json());
        continue;
      }
      pollfd p{in_, POLLIN, 0};
      // The 200 ms poll lets the loop check the 20 s deadline while no data arrives.
      if (::poll(&p, 1, 200) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(in_, chunk, sizeof chunk);
      // End-of-file or a read error ends the wait with a null result.
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    return {};
  }

  // profile_ is declared first, so it is built before the constructor uses its path. It is also
  // destroyed last, after the destructor has killed the browser.
  TempDir profile_;
  pid_t pid_ = 0;
  bool spawned_ = false;
  // -1 means the descriptor is not open.
  int out_ = -1, in_ = -1;
  int next_id_ = 0;
  std::string buffer_;
  std::string session_;
};

}  // namespace status_test
