#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackPort.h"
#include "TestDirs.h"
#include "drivers/Vx7100InStandIn.h"
#include "base/LogSink.h"
#include "sync/TdmPrincipal.h"

namespace pontalis::test {

// Keeps every log line, from whichever thread it comes.
class LockedLog : public LogSink {
 public:
  void GeraLog(const std::string& tipo, const std::string& msg) override;
  // "kind|message", in the order they were written.
  std::vector<std::string> Lines() const;
  // Forgets the lines kept so far (a long run keeps memory flat this way).
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A TCP port on 127.0.0.1 that completes the handshake (the kernel does) and
// then never says a word: an HTTPS clock that hangs. Closed with the object.
class MuteListener {
 public:
  MuteListener();
  // "127.0.0.1:<port>"
  std::string Address() const;

 private:
  HeldPort held_;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t RefusingPort();

// The database module on a SQLite file of its own (or the given database),
// set for `workers` workers, whose dispatchers each bring their own REST
// helper and play the VX7100-IN clocks with one stand-in state. The process
// works in the rig's directory while the rig lives, where the device
// library finds a settings file with its reply time-out set to one second.
class CollectionRig {
 public:
  explicit CollectionRig(int workers, const std::string& connection_string = {});
  ~CollectionRig();
  CollectionRig(const CollectionRig&) = delete;
  CollectionRig& operator=(const CollectionRig&) = delete;

  // REP_EQUIPAMENTO and REP_REDE rows of a clock in use; model ids 1 to 4 are
  // "VX7100", "VX7100-IN", "IDCLASS" and "IDCLASS671".
  void AddClock(int id_modelo, const std::string& serie, const std::string& ip,
                const std::string& porta);
  // The device library's reply time-out (seconds) for the calls to come.
  void SetReplyTimeout(int seconds);
  // Stored punches per serial number.
  std::map<std::string, std::int64_t> CountBySerial();
  // Rows stored twice (same serial number and NSR).
  std::int64_t Doubles();
  // NSRs stored for one serial number, in order.
  std::vector<std::int64_t> Nsrs(const std::string& serie);

  TempDir dir{"pontalis-collection"};
  LockedLog log;
  std::shared_ptr<Vx7100InStandInState> sdk = std::make_shared<Vx7100InStandInState>();
  TdmPrincipal dm{log};
  // REST and driver waits of the iDClass clocks (ms).
  int rest_timeout_ms = 2000;

 private:
  std::filesystem::path saved_cwd_;
};

}  // namespace pontalis::test
