#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace pontalis::status {

// Operator requests that must run on the main thread between cycles (an AFD
// import, a clock time setting). The endpoint's thread queues one and waits
// for its report; the main loop runs what is queued whenever it is between
// cycles. `wake` is called after each queued request, so the main loop does
// not sleep until the next tick.
class OperatorQueue {
 public:
  using Report = nlohmann::ordered_json;
  using Task = std::function<Report()>;

  explicit OperatorQueue(std::function<void()> wake = {});

  // Queues `task` and waits up to `limit` for its report; none when the
  // limit passed before the task began (it is then taken out and never runs)
  // or the queue was closed first. A task already running when the limit
  // passes is waited for.
  std::optional<Report> Submit(Task task, std::chrono::milliseconds limit);

  // Main thread: runs every queued task in order; returns how many ran. A
  // task that throws reports {"ok":false,"error":<what>}.
  int RunPending();
  bool HasPending() const;

  // Drops what is queued (their submitters get none) and refuses new tasks.
  void Close();

 private:
  struct Entry {
    Task task;
    std::shared_ptr<std::promise<Report>> done;
  };

  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::deque<Entry> pending_;
  bool closed_ = false;
};

}  // namespace pontalis::status
