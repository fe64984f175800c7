/*
 * A periodic timer driven by one waiting thread. due_ holds the next tick time, and every method
 * holds mutex_. SetEnabled, Wake, FireNow and Quit notify changed_ so the waiter can re-check.
 * WaitForTickOrWake hands out ticks and sets tick_taken_, which lasts until the waiter's next call
 * or until a disable.
 */
#include "host/ServiceTimer.h"

namespace pontalis {

ServiceTimer::ServiceTimer(std::chrono::milliseconds interval, bool enabled)
    : interval_(interval), enabled_(enabled), due_(Clock::now() + interval) {}

bool ServiceTimer::Enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void ServiceTimer::SetEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  // Disabling clears tick_taken_ even when the timer is already disabled, since the cycle that
  // took the tick disables the timer when it begins.
  if (!enabled) tick_taken_ = false;
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) due_ = Clock::now() + interval_;
  changed_.notify_all();
}

bool ServiceTimer::WaitForTick() {
  Woken woken;
  do {
    woken = WaitForTickOrWake();
  } while (woken == Woken::kWake);
  return woken == Woken::kTick;
}

void ServiceTimer::Wake() {
  std::lock_guard lock(mutex_);
  wake_ = true;
  changed_.notify_all();
}

ServiceTimer::Woken ServiceTimer::WaitForTickOrWake() {
  std::unique_lock lock(mutex_);
  tick_taken_ = false;
  while (!quit_) {
    if (wake_) {
      wake_ = false;
      return Woken::kWake;
    }
    if (!enabled_) {
      changed_.wait(lock);
      continue;
    }
    const auto now = Clock::now();
    if (now >= due_) {
      // Ticks missed while the loop was busy are not made up for.
      due_ += interval_;
      if (due_ <= now) due_ = now + interval_;
      tick_taken_ = true;
      return Woken::kTick;
    }
    // Wakes at the due time or on any notify; the loop then re-checks quit, wake and enabled.
    changed_.wait_until(lock, due_);
  }
  return Woken::kQuit;
}

bool ServiceTimer::FireNow() {
  std::lock_guard lock(mutex_);
  if (!enabled_ || tick_taken_ || quit_) return false;
  // Moving the due time to now makes the waiter's next check hand out a tick at once.
  due_ = Clock::now();
  changed_.notify_all();
  return true;
}

bool ServiceTimer::TickTaken() const {
  std::lock_guard lock(mutex_);
  return tick_taken_ && !quit_;
}

void ServiceTimer::Quit() {
  std::lock_guard lock(mutex_);
  quit_ = true;
  changed_.notify_all();
}

}  // namespace pontalis
