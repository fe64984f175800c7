/*
 * Breaks the time down with localtime_s into a value-initialized tm.
 */
#include "base/LocalTime.h"

namespace pontalis {

std::tm ToLocalTime(std::time_t t) {
  std::tm out{};
  ::localtime_s(&out, &t);
  return out;
}

}  // namespace pontalis
