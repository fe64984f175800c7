/*
 * Reads the name with gethostname and forces a terminator in case the name filled the buffer.
 */
#include <unistd.h>

#include <array>

#include "base/InstanceName.h"

namespace pontalis {

std::string HostName() {
  std::array<char, 256> buffer{};
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
  buffer.back() = '\0';
  return std::string(buffer.data());
}

}  // namespace pontalis
