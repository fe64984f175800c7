/*
 * Breaks the current time into local calendar fields through localtime_s.
 */
#include <time.h>

#include "drivers/LocalTime.h"

namespace pontalis {

std::tm LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

}  // namespace pontalis
