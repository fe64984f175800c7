// Local sinks for the alert tests: an SMTP server (aiosmtpd) and an HTTP
// server, each a small Python program started and ended by the test. Each
// message received is written as one file "NNN.msg" in its folder; a file
// named "refuse" there makes the sink refuse (SMTP 451, HTTP 503) and count
// the refusals in "refused".
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPort.h"
#include "TempDir.h"

// Declared so that posix_spawn passes the test's own environment to python3.
extern char** environ;

namespace status_test {

// The script takes its port and folder from argv and writes "ready" only after the controller
// listens. It then blocks in sigwait until the destructor's SIGTERM. Each stored message begins
// with a "RCPT " line of comma-joined recipients, followed by the raw content.
inline constexpr const char* kSmtpSink = R"(
import os, signal, sys
from aiosmtpd.controller import Controller
port, folder = int(sys.argv[1]), sys.argv[2]
count = [0]
def refusing():
    if os.path.exists(os.path.join(folder, 'refuse')):
        with open(os.path.join(folder, 'refused'), 'a') as f: f.write('x\n')
        return True
    return False
class Handler:
    async def handle_DATA(self, server, session, envelope):
        if refusing(): return '451 4.3.0 tente mais tarde'
        count[0] += 1
        with open(os.path.join(folder, '%03d.msg' % count[0]), 'wb') as f:
            f.write(b'RCPT ' + ','.join(envelope.rcpt_tos).encode() + b'\n')
            f.write(envelope.original_content)
        return '250 OK'
c = Controller(Handler(), hostname='127.0.0.1', port=port)
c.start()
open(os.path.join(folder, 'ready'), 'w').close()
signal.sigwait([signal.SIGTERM, signal.SIGINT])
c.stop()
)";

// Each stored file holds the Content-Type line, then the body; the sink answers 204. log_message
// is silenced so the server writes nothing to stderr, and serve_forever runs until the
// destructor's SIGTERM ends the process.
inline constexpr const char* kHttpSink = R"(
import os, sys
from http.server import HTTPServer, BaseHTTPRequestHandler
port, folder = int(sys.argv[1]), sys.argv[2]
count = [0]
class Handler(BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        if os.path.exists(os.path.join(folder, 'refuse')):
            with open(os.path.join(folder, 'refused'), 'a') as f: f.write('x\n')
            self.send_response(503); self.end_headers(); return
        count[0] += 1
        with open(os.path.join(folder, '%03d.msg' % count[0]), 'wb') as f:
            f.write(self.headers.get('Content-Type', '').encode() + b'\n' + body)
        self.send_response(204); self.end_headers()
    def log_message(self, *args): pass
server = HTTPServer(('127.0.0.1', port), Handler)
open(os.path.join(folder, 'ready'), 'w').close()
server.serve_forever()
)";

class PythonSink {
 public:
  // The port is picked before the spawn and given to the script. The constructor then polls every
  // 20 ms, for up to 15 seconds, for the "ready" file.
  PythonSink(const std::filesystem::path& folder, const char* script)
      : folder_(folder), port_(pontalis::test::FreeLoopbackPort(SOCK_STREAM)) {
    std::filesystem::create_directories(folder_);
    const std::string program = (folder_ / "sink.py").string();
    std::ofstream(program) << script;
    std::vector<std::string> args = {"/usr/bin/python3", program, std::to_string(port_),
                                     folder_.string()};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must outlive the posix_spawn call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A failed spawn leaves pid_ at -1, which skips the wait loop and the destructor's kill.
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (pid_ > 0 && !std::filesystem::exists(folder_ / "ready") &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // False if the spawn failed or the script never wrote "ready" in time, for example when its
    // Python import fails.
    ready_ = pid_ > 0 && std::filesystem::exists(folder_ / "ready");
  }
  // SIGTERM and then waitpid, so the sink has ended and been reaped before the folder can go away.
  ~PythonSink() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // Copies would both kill and reap the same pid.
  PythonSink(const PythonSink&) = delete;
  PythonSink& operator=(const PythonSink&) = delete;

  bool ready() const { return ready_; }
  uint16_t port() const { return port_; }
  // Both scripts check for the file on every message, so the change applies to the next message
  // without a restart.
  void Refuse(bool refuse) {
    if (refuse) {
      std::ofstream(folder_ / "refuse") << "1";
    } else {
      std::filesystem::remove(folder_ / "refuse");
    }
  }
  size_t Refused() const {
    const std::string text = ::ReadAll((folder_ / "refused").string());
    // Each refusal appends "x\n", so counting newlines counts refusals.
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  // The messages received so far, in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      if (entry.path().extension() == ".msg") names.push_back(entry.path().string());
    }
    // directory_iterator gives no order. The %03d names sort into arrival order up to 999
    // messages.
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (const auto& name : names) out.push_back(::ReadAll(name));
    return out;
  }
  // Messages that contain `text`.
  size_t CountWith(const std::string& text) const {
    size_t n = 0;
    // This counts messages that contain the text, not occurrences: a message holding it twice adds
    // 1.
    for (const auto& m : Messages()) n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  std::filesystem::path folder_;
  uint16_t port_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace status_test
