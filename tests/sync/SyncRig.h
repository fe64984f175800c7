#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Databases.h"
#include "TestDirs.h"
#include "drivers/ClockTrust.h"
#include "drivers/ControlIdIdClass.h"
#include "drivers/RestPadrao.h"
#include "drivers/Vx7100InStandIn.h"
#include "sync/TdmPrincipal.h"

namespace pontalis::test {

// The database module on a database of its own, with a dispatcher over the
// real device library, the REST module and the stand-in SDK of the VX7100-IN
// clocks, and a work directory of its own.
class SyncRig {
 public:
  // Empty `connection_string`: a fresh SQLite file in the rig's directory.
  // `connection_library`: what Conectar loads (empty: its usual file name).
  explicit SyncRig(const std::string& connection_string = {},
                   const std::string& connection_library = {});

  // Runs one statement on the rig's database.
  db::ResultSet Sql(const std::string& sql);
  // The rows of REP_MOVIMENTACAO as "NSR|DATA|HORA|PIS|SERIE|MODELO|MOVIMENTO",
  // ordered by serial number and NSR.
  std::vector<std::string> Punches();
  std::int64_t Count(const std::string& table);
  // The NSRs stored for one serial number, in order.
  std::vector<std::string> NsrsOf(const std::string& serie);

  // The log's lines as "kind|message".
  std::vector<std::string> LogLines() const;
  // Whether a line with this kind and message was logged.
  bool Logged(const std::string& tipo, const std::string& msg) const;
  // Lines whose message starts with `prefix`.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const;

  TempDir dir{"pontalis-sync"};
  RecordingLog log;
  std::string connection_string;
  TRestPadrao rest;
  std::shared_ptr<Vx7100InStandInState> sdk = std::make_shared<Vx7100InStandInState>();
  TdmPrincipal dm;
  // Handed to the iDClass driver of every dispatcher (null: none).
  ClockTrust* trust = nullptr;
  std::function<IdClassLogin(const std::string&)> login;

 private:
  int file_second_ = 0;
};

// Reference data: the four model strings as model ids 1 to 4.
void AddModels(SyncRig& rig);
// A clock in use: REP_EQUIPAMENTO and REP_REDE rows.
void AddClock(SyncRig& rig, int id_modelo, const std::string& serie, const std::string& ip,
              const std::string& porta);

// A port on 127.0.0.1 where nothing listens.
std::uint16_t ClosedPort();

}  // namespace pontalis::test
