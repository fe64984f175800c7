#pragma once

#include <vector>

#include "drivers/ClockTime.h"
#include "sync/ClockCollection.h"
#include "sync/TdmPrincipal.h"

namespace pontalis::status {

// The clocks in use, read with the collection's own clock query on the
// module's connection (opened here when it is not open, closed again).
// Throws for a database failure.
std::vector<ActiveClock> ReadActiveClocks(TdmPrincipal& dm);

// The same clocks as the clock-time functions name them.
std::vector<ClockTarget> ClockTargets(const std::vector<ActiveClock>& clocks);

// Opens a connection for one piece of work unless it is open already.
class OpenForWork {
 public:
  explicit OpenForWork(db::Connection& connection);
  ~OpenForWork();
  OpenForWork(const OpenForWork&) = delete;
  OpenForWork& operator=(const OpenForWork&) = delete;

 private:
  db::Connection& connection_;
  bool opened_here_;
};

}  // namespace pontalis::status
