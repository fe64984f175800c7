/*
 * Maps console control events to the exit statuses. It passes them to the callback of the most
 * recently constructed watch, found through a global pointer guarded by a mutex.
 */
#include <windows.h>

#include <mutex>

#include "host/InterruptWatch.h"

namespace pontalis {
namespace {

// The console control handler is a plain function: it finds the callback here.
std::mutex g_mutex;
std::function<void(int)>* g_callback = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  int status = 0;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      status = InterruptWatch::kInterrupted;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      status = InterruptWatch::kTerminated;
      break;
    default:
      // Returning FALSE hands the event on to the next handler in the chain.
      return FALSE;
  }
  std::function<void(int)> callback;
  {
    std::lock_guard lock(g_mutex);
    if (g_callback == nullptr) return FALSE;
    // The callback is copied under the lock and run outside it, so the destructor can clear the
    // pointer while a handler is still running.
    callback = *g_callback;
  }
  callback(status);
  return TRUE;
}

}  // namespace

struct InterruptWatch::State {
  std::function<void(int)> callback;
};

InterruptWatch::InterruptWatch(std::function<void(int status)> on_interrupt)
    : state_(std::make_unique<State>()) {
  state_->callback = std::move(on_interrupt);
  {
    std::lock_guard lock(g_mutex);
    g_callback = &state_->callback;
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  std::lock_guard lock(g_mutex);
  g_callback = nullptr;
}

}  // namespace pontalis
