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
  // What ended a WaitForTickOrWake.
  enum class Woken { kTick, kWake, kQuit };
  // As WaitForTick, but also returns kWake after Wake was called, taking no
  // tick and leaving the timer's next tick where it was.
  Woken WaitForTickOrWake();
  // Lets the main loop run the operator's requests now, without a cycle.
  void Wake();
  // Makes an enabled timer fire at once (a collect-now request). The cycle
  // that takes the tick disables the timer and enables it again at its end,
  // so the following tick comes one interval after that cycle ended. False,
  // changing nothing, when the timer is disabled (a cycle is running, or the
  // service stopped) or its tick was taken and the cycle has not yet begun.
  bool FireNow();
  // Whether a tick was handed out and its cycle has not begun: the main loop
  // runs the operator's requests first, then that cycle.
  bool TickTaken() const;
  // Makes the current and every later WaitForTick return false.
  void Quit();

 private:
  const std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool enabled_;
  bool quit_ = false;
  // A tick was handed out and the timer not disabled since: the cycle that
  // took it is about to start.
  bool tick_taken_ = false;
  bool wake_ = false;
  Clock::time_point due_;
};

}  // namespace pontalis
