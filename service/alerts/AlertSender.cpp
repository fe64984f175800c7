/*
 * Runs one worker thread per channel, each with its own queue guarded by its mutex and woken
 * through its condition variable. Send appends the alert to every queue, dropping the oldest when
 * one is full. Run delivers from the front outside the lock and, on failure, puts the alert back
 * at the front with a later due time, so each channel keeps its order. Stop gives every worker one
 * shared deadline, sets its stopping flag and joins the threads.
 */
#include "alerts/AlertSender.h"

namespace pontalis::alerts {
namespace {

// Formats a retry delay for the log: under a second in ms, otherwise whole seconds, so 1500 ms
// prints as "1 s".
std::string Delay(std::chrono::milliseconds delay) {
  if (delay < std::chrono::seconds(1)) return std::to_string(delay.count()) + " ms";
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) + " s";
}

}  // namespace

AlertSender::AlertSender(LogSink& log, std::vector<std::unique_ptr<AlertChannel>> channels)
    : AlertSender(log, std::move(channels), Options{}) {}

AlertSender::AlertSender(LogSink& log, std::vector<std::unique_ptr<AlertChannel>> channels,
                         Options options)
    : log_(log), options_(std::move(options)) {
  for (auto& channel : channels) {
    auto worker = std::make_unique<Worker>();
    worker->channel = std::move(channel);
    workers_.push_back(std::move(worker));
  }
  // Threads start only once workers_ is complete. Each thread gets a pointer to its own Worker,
  // which stays put because workers_ holds unique_ptrs.
  for (auto& worker : workers_) {
    Worker* w = worker.get();
    w->thread = std::thread([this, w] { Run(*w); });
  }
}

AlertSender::~AlertSender() { Stop(); }

void AlertSender::Send(const Alert& alert) {
  for (auto& worker : workers_) {
    bool dropped = false;
    {
      std::lock_guard lock(worker->mutex);
      // A stopping channel takes no new alerts.
      if (worker->stopping) continue;
      // When the queue is full the oldest alert drops so the newest is kept; the log line is
      // written only after the lock is released.
      if (worker->queue.size() >= options_.max_pending) {
        worker->queue.pop_front();
        dropped = true;
      }
      // Attempt 0 and due now, so the alert is ready at once.
      worker->queue.push_back({alert, 0, std::chrono::steady_clock::now()});
    }
    worker->changed.notify_all();
    if (dropped) {
      Log("Erro", "Alerta por " + worker->channel->Name() + " descartado: fila de alertas cheia (" +
                      std::to_string(options_.max_pending) + ")");
    }
  }
}

void AlertSender::Stop() {
  // One deadline for all workers, taken before any is told, so the whole drain is bounded by
  // drain_limit rather than by drain_limit per channel.
  const auto stop_by = std::chrono::steady_clock::now() + options_.drain_limit;
  for (auto& worker : workers_) {
    {
      std::lock_guard lock(worker->mutex);
      // A second Stop, such as the destructor's after an explicit one, finds stopping set and only
      // joins, and joinable is false by then.
      if (worker->stopping) continue;
      worker->stopping = true;
      worker->stop_by = stop_by;
    }
    worker->changed.notify_all();
  }
  for (auto& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

// A throwing log is swallowed so that neither Send nor a worker thread ends by exception.
void AlertSender::Log(const std::string& tipo, const std::string& text) {
  try {
    log_.GeraLog(tipo, text);
  } catch (...) {
    // The log's own fallback has told what it could.
  }
}

void AlertSender::Run(Worker& w) {
  const std::string name = w.channel->Name();
  std::unique_lock lock(w.mutex);
  for (;;) {
    // While stopping, due times are ignored: items are taken at once until the queue empties or
    // stop_by passes.
    if (w.stopping) {
      // What is queued goes out now, without waiting for retry delays,
      // until the limit; a failure is not tried again.
      if (w.queue.empty() || std::chrono::steady_clock::now() >= w.stop_by) {
        if (!w.queue.empty()) {
          Log("Erro", std::to_string(w.queue.size()) + " alerta(s) por " + name +
                          " não entregue(s) ao parar o serviço");
        }
        return;
      }
    } else if (w.queue.empty()) {
      w.changed.wait(lock);
      continue;
    } else if (w.queue.front().due > std::chrono::steady_clock::now()) {
      w.changed.wait_until(lock, w.queue.front().due);
      continue;
    }
    Pending item = w.queue.front();
    w.queue.pop_front();
    // The lock is released during Deliver so that Send and Stop are not held up by a slow channel.
    lock.unlock();
    std::string error;
    try {
      error = w.channel->Deliver(item.alert);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error.empty()) {
      ++sent_;
      Log("Info", "Alerta enviado por " + name + ": " + item.alert.text);
    } else {
      ++failed_;
      ++item.attempt;
      // With the five default delays, failures 1 to 5 are retried after delays[0] to delays[4],
      // and the sixth failure gives the alert up.
      const bool again = item.attempt <= static_cast<int>(options_.retry_delays.size());
      lock.lock();
      const bool stopping = w.stopping;
      lock.unlock();
      if (again && !stopping) {
        const auto delay = options_.retry_delays[item.attempt - 1];
        Log("Erro", "Alerta por " + name + " não entregue (tentativa " +
                        std::to_string(item.attempt) + "): " + error + "; nova tentativa em " +
                        Delay(delay));
        item.due = std::chrono::steady_clock::now() + delay;
        lock.lock();
        // The alert goes back to the front, not the back, so later alerts wait behind it and the
        // channel's order holds.
        w.queue.push_front(std::move(item));
        continue;
      }
      Log("Erro", "Alerta por " + name + " abandonado após " + std::to_string(item.attempt) +
                      " tentativa(s): " + error + " — " + item.alert.text);
    }
    // Taken again before the loop reads the flags and the queue.
    lock.lock();
  }
}

}  // namespace pontalis::alerts
