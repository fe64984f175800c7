/*
 * Turns SIGINT and SIGTERM into callbacks. The constructor blocks both signals and reads them from
 * a signalfd on a watcher thread. The destructor wakes that thread through an eventfd and joins it
 * before the descriptors close.
 */
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

#include "host/InterruptWatch.h"

namespace pontalis {

struct InterruptWatch::State {
  int signals = -1;
  int stop = -1;
  std::thread watcher;
  ~State() {
    if (signals >= 0) ::close(signals);
    if (stop >= 0) ::close(stop);
  }
};

InterruptWatch::InterruptWatch(std::function<void(int status)> on_interrupt)
    : state_(std::make_unique<State>()) {
  // Blocking SIGINT and SIGTERM first keeps them from their default action, so they queue for the
  // signalfd; the watcher thread, started afterwards, inherits this mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  state_->signals = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (state_->signals < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  state_->stop = ::eventfd(0, EFD_CLOEXEC);
  if (state_->stop < 0) throw std::system_error(errno, std::generic_category(), "eventfd");

  State& state = *state_;
  state_->watcher = std::thread([&state, on_interrupt = std::move(on_interrupt)] {
    for (;;) {
      pollfd fds[2] = {{state.signals, POLLIN, 0}, {state.stop, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The stop event is checked first, so a signal arriving together with it is not reported.
      if (fds[1].revents & POLLIN) return;
      signalfd_siginfo info{};
      if (::read(state.signals, &info, sizeof(info)) != sizeof(info)) continue;
      on_interrupt(info.ssi_signo == SIGINT ? kInterrupted : kTerminated);
    }
  });
}

InterruptWatch::~InterruptWatch() {
  const std::uint64_t one = 1;
  while (::write(state_->stop, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
  // The join must come before state_ is destroyed, since the watcher holds `state` by reference
  // and polls its descriptors.
  state_->watcher.join();
}

}  // namespace pontalis
