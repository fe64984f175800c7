#pragma once

#include <functional>
#include <memory>

namespace pontalis {

// Watches for an interrupt while a single run works in the foreground
// (--once, operator commands): Ctrl-C or a termination request calls
// `on_interrupt` on a thread of its own with the conventional exit status,
// 130 for an interrupt (SIGINT, Ctrl-C, Ctrl-Break) or 143 for a termination
// (SIGTERM, console closed, log-off, shutdown). The callback is expected to
// end the process; the run is not waited for. The service itself never uses
// this: there a stop lets the running cycle finish.
//
// POSIX side: SIGINT and SIGTERM stay blocked in every thread (the service
// manager blocks them at start; the constructor blocks them in the calling
// thread too) and are read from a signalfd by the watching thread. Windows
// side: a console control handler.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void(int status)> on_interrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // The exit statuses passed to the callback.
  static constexpr int kInterrupted = 130;
  static constexpr int kTerminated = 143;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pontalis
