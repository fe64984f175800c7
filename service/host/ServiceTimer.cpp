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
  if (!enabled) tick_taken_ = false;
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) due_ = Clock::now() + interval_;
  changed_.notify_all();
}

bool ServiceTimer::WaitForTick() {
  std::unique_lock lock(mutex_);
  tick_taken_ = false;
  while (!quit_) {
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
      return true;
    }
    changed_.wait_until(lock, due_);
  }
  return false;
}

bool ServiceTimer::FireNow() {
  std::lock_guard lock(mutex_);
  if (!enabled_ || tick_taken_ || quit_) return false;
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
