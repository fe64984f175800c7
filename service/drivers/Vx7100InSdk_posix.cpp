#include <cstdlib>
#include <fstream>

#include "drivers/Vx7100InStandIn.h"

namespace pontalis {

// The maker's SDK is a COM object and exists on Windows only. Here the
// service behaves as on a Windows machine without the SDK installed: no
// object, so every VX7100-IN operation fails (registrations and exports log
// their failure). For demonstrations, PONTALIS_VX7100IN_SCRIPT may name a
// stand-in script (see Vx7100InStandIn::FromScript): every object then plays
// that clock afresh; registrations and removals are not kept between objects.
std::unique_ptr<Vx7100InSdk> CreateVx7100InSdk() {
  const char* path = std::getenv("PONTALIS_VX7100IN_SCRIPT");
  if (path == nullptr || *path == '\0') return nullptr;
  std::ifstream in(path, std::ios::binary);
  Json script = Json::parse(in, nullptr, false);
  if (!in.is_open() || script.is_discarded()) return nullptr;
  try {
    return std::make_unique<Vx7100InStandIn>(
        std::make_shared<Vx7100InStandInState>(Vx7100InStandIn::FromScript(script)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace pontalis
