#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pontalis {

// The cycle timer (Timer1): a periodic timer whose ticks are taken by the main
// thread's loop through WaitForTick. It is enabled and disabled from the main
// thread (the cycle) and the service thread (start, execute, stop, continue);
// every operation holds one mutex, so a test-and-set of the enabled flag is
// never torn.
class ServiceTimer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ServiceTimer(std::chrono::milliseconds interval, bool enabled = true);

  bool Enabled() const;
  // Enabling a disabled timer starts a full interval from now; enabling an
  // enabled timer or disabling a disabled one changes nothing.
  void SetEnabled(bool enabled);
  std::chrono::milliseconds Interval() const { return interval_; }

  // Blocks until the timer fires (true) or Quit has been called (false). An
  // enabled timer fires again one interval after its previous tick was due.
  bool WaitForTick();
  // Makes the current and every later WaitForTick return false.
  void Quit();

 private:
  const std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool enabled_;
  bool quit_ = false;
  Clock::time_point due_;
};

}  // namespace pontalis
