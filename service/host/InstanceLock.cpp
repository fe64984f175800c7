/*
 * Parts shared by both lock implementations. from_chars stops at the first non-digit, so "1234\n"
 * gives 1234, while a sign, an overflow or no digits give 0. An attempt is tried up to 26 times, 2
 * ms apart.
 */
#include "host/InstanceLock.h"

#include <charconv>
#include <chrono>
#include <thread>

namespace pontalis {

long ParseLockHolder(const std::string& text) {
  long pid = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, pid);
  if (ec != std::errc() || ptr == text.data() || pid < 0) return 0;
  return pid;
}

bool TakeWithinMoment(const std::function<bool()>& attempt) {
  constexpr int kTries = 25;
  constexpr std::chrono::milliseconds kPause{2};
  if (attempt()) return true;
  for (int i = 0; i < kTries; ++i) {
    std::this_thread::sleep_for(kPause);
    if (attempt()) return true;
  }
  return false;
}

}  // namespace pontalis
