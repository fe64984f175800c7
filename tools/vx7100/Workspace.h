// The device library takes its settings from "Vexor7100.ini" in the current
// directory and writes its logs there; its only way to report what happened
// on the wire is its transport log. So that the tool can set the reply
// timeout and tell a dead clock from a refused key without touching the
// technician's files, each library call runs from a private scratch
// directory:
//  - the scratch "Vexor7100.ini" holds the technician's own settings (from
//    the current directory) with the transport log switched on and the reply
//    timeout of --timeout;
//  - afterwards the command log is appended to the technician's log
//    directory (CAMINHO_LOG, or the current directory) as if the library had
//    written it there, and so is the transport log when the technician asked
//    for it (DEBUG=SIM); the scratch directory is then removed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx7100tool {

// One datagram as the library's transport log records it.
struct Packet {
  bool sent = false;  // false: received
  int code = 0;       // command or reply code
};

class Workspace {
 public:
  // timeout_seconds: none keeps the technician's TIMEOUT= or the library's
  // default. Throws std::filesystem::filesystem_error when no scratch
  // directory can be made.
  explicit Workspace(std::optional<int> timeout_seconds);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // A path the technician typed, made absolute against the directory the
  // tool was started in.
  std::string Absolute(const std::string& path) const;
  const std::filesystem::path& StartDirectory() const { return start_; }

  // The reply timeout the library uses, in seconds.
  int TimeoutSeconds() const { return timeout_; }

  // The datagrams of the call so far, oldest first.
  std::vector<Packet> Exchange() const;

 private:
  void HandBackLogs() const;

  std::filesystem::path start_;
  std::filesystem::path scratch_;
  std::filesystem::path log_directory_;
  bool keep_transport_log_ = false;
  int timeout_ = 10;
};

}  // namespace vx7100tool
