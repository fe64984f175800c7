#pragma once

#include <cstdlib>
#include <string>

#include "ServiceRig.h"

namespace status_test {

// Runs headless Chromium once on `url` with a fresh profile and `what`
// (--dump-dom, --screenshot=…), its output into `out`; returns that output.
inline std::string Chromium(const TempDir& profile, const std::string& what,
                            const std::string& url, const std::string& out) {
  const std::string command =
      std::string("timeout 90 ") + CHROMIUM +
      " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --user-data-dir=" +
      profile.path().string() + " " + what + " '" + url + "' > '" + out + "' 2>/dev/null";
  std::system(command.c_str());
  return ReadAll(out);
}

}  // namespace status_test
