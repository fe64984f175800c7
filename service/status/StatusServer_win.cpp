#include "status/StatusServer.h"

namespace pontalis::status {

// The packaged HTTP library ships compiled for the build machine only, so the
// Windows build goes without the endpoint; the status file and the operator
// commands that read it still work.
std::unique_ptr<StatusServer> StartStatusServer(const std::string&, int, StatusHandler,
                                                std::string& error) {
  error = "the status endpoint is not available in the Windows build";
  return nullptr;
}

}  // namespace pontalis::status
