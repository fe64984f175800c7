#include "status/OperatorQueue.h"

#include <algorithm>
#include <exception>

namespace pontalis::status {

OperatorQueue::OperatorQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

std::optional<OperatorQueue::Report> OperatorQueue::Submit(Task task,
                                                           std::chrono::milliseconds limit) {
  // Only the queue holds the promise: one that Close drops breaks, and lets
  // this submitter go at once.
  auto done = std::make_shared<std::promise<Report>>();
  const std::promise<Report>* const mine = done.get();
  std::future<Report> report = done->get_future();
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    pending_.push_back({std::move(task), std::move(done)});
  }
  if (wake_) wake_();
  if (report.wait_for(limit) != std::future_status::ready) {
    std::unique_lock lock(mutex_);
    // Not ready yet, so its promise still lives: in the queue, or with the
    // main thread that runs it.
    const bool ready = report.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    const auto it = ready ? pending_.end()
                          : std::find_if(pending_.begin(), pending_.end(),
                                         [&](const Entry& e) { return e.done.get() == mine; });
    if (it != pending_.end()) {
      pending_.erase(it);
      return std::nullopt;
    }
    lock.unlock();
    report.wait();  // the main thread runs it now: its report is the answer
  }
  try {
    return report.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // dropped by Close
  }
}

int OperatorQueue::RunPending() {
  int ran = 0;
  for (;;) {
    Entry entry;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return ran;
      entry = std::move(pending_.front());
      pending_.pop_front();
    }
    Report report;
    try {
      report = entry.task();
    } catch (const std::exception& e) {
      report = Report{{"ok", false}, {"error", e.what()}};
    }
    entry.done->set_value(std::move(report));
    ++ran;
  }
}

bool OperatorQueue::HasPending() const {
  std::lock_guard lock(mutex_);
  return !pending_.empty();
}

void OperatorQueue::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();  // each dropped promise breaks, and its submitter gets none
}

}  // namespace pontalis::status
