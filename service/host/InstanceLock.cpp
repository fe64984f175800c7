#include "host/InstanceLock.h"

#include <charconv>

namespace pontalis {

long ParseLockHolder(const std::string& text) {
  long pid = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, pid);
  if (ec != std::errc() || ptr == text.data() || pid < 0) return 0;
  return pid;
}

}  // namespace pontalis
