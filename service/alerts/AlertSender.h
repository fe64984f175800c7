#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alerts/AlertChannel.h"
#include "base/LogSink.h"

namespace pontalis::alerts {

// Delivers alerts on threads of their own, one per channel, so that neither
// a slow server nor a refusing one ever holds up a cycle or the other
// channel. Each channel keeps its alerts in order: a failed delivery is
// logged and tried again after the next delay of `retry_delays`; after the
// last one the alert is given up (logged). A channel's queue holds at most
// `max_pending` alerts; past that the oldest is dropped (logged).
class AlertSender {
 public:
  struct Options {
    std::vector<std::chrono::milliseconds> retry_delays{
        std::chrono::seconds(10), std::chrono::minutes(1), std::chrono::minutes(5),
        std::chrono::minutes(15), std::chrono::minutes(30)};
    size_t max_pending = 100;
    // At Stop, how long the threads may go on delivering what is queued
    // (the service's own "stopping" alert among it); a delivery under way
    // may add its channel's own time-out (10 s) to this.
    std::chrono::milliseconds drain_limit{std::chrono::seconds(10)};
  };

  AlertSender(LogSink& log, std::vector<std::unique_ptr<AlertChannel>> channels, Options options);
  AlertSender(LogSink& log, std::vector<std::unique_ptr<AlertChannel>> channels);
  ~AlertSender();
  AlertSender(const AlertSender&) = delete;
  AlertSender& operator=(const AlertSender&) = delete;

  // Queues the alert on every channel; returns at once.
  void Send(const Alert& alert);
  // Delivers what is queued within drain_limit, then ends the threads.
  void Stop();

  bool HasChannels() const { return !workers_.empty(); }
  // Deliveries that succeeded, and attempts that failed, over all channels.
  long long Sent() const { return sent_; }
  long long Failed() const { return failed_; }

 private:
  struct Pending {
    Alert alert;
    int attempt = 0;
    std::chrono::steady_clock::time_point due;
  };
  struct Worker {
    std::unique_ptr<AlertChannel> channel;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Pending> queue;
    bool stopping = false;
    std::chrono::steady_clock::time_point stop_by;
    std::thread thread;
  };
  void Run(Worker& worker);
  void Log(const std::string& tipo, const std::string& text);

  LogSink& log_;
  const Options options_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<long long> sent_{0};
  std::atomic<long long> failed_{0};
};

}  // namespace pontalis::alerts
