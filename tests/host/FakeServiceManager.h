/*
 * Test doubles for the service host. FakeServiceManager keeps every status report, event and
 * message the program sends, and RecordingLog keeps every log line. Both guard their records with
 * a mutex and return copies, so a test can read them while other threads are still reporting.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/LogSink.h"
#include "host/ServiceManager.h"

namespace pontalis {

// Records what the service reports to the manager; refuses status reports
// while `refuse_status` is set.
class FakeServiceManager : public ServiceManager {
 public:
  // Install and Uninstall report success by returning no error text.
  std::optional<std::string> Install(const ServiceDefinition&) override { return std::nullopt; }
  std::optional<std::string> Uninstall(const ServiceDefinition&) override { return std::nullopt; }
  void Dispatch(ServiceProcess&) override {}
  void ShowMessage(const std::string& text, bool /*error*/) override {
    std::lock_guard lock(mutex_);
    messages.push_back(text);
  }

  // A refused status is still recorded and still wakes waiters; only the return value carries the
  // refusal.
  std::optional<std::string> ReportStatus(ServiceStatus status) override {
    std::lock_guard lock(mutex_);
    statuses.push_back(status);
    changed_.notify_all();
    if (refuse_status) return std::string("status refused");
    return std::nullopt;
  }

  void LogEvent(const std::string& source, const std::string& text) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(source, text);
  }

  // Waits (up to 5 s) until `count` statuses have been reported.
  bool WaitForStatuses(size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and statuses that arrived before the wait began. It
    // returns false if fewer than count statuses arrived within 5 s.
    return changed_.wait_for(lock, std::chrono::seconds(5),
                             [&] { return statuses.size() >= count; });
  }

  std::vector<ServiceStatus> Statuses() {
    std::lock_guard lock(mutex_);
    return statuses;
  }
  std::vector<std::pair<std::string, std::string>> Events() {
    std::lock_guard lock(mutex_);
    return events;
  }

  bool refuse_status = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ServiceStatus> statuses;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> messages;
};

// Records log lines; throws for a message equal to `fail_on`.
class RecordingLog : public LogSink {
 public:
  void GeraLog(const std::string& tipo, const std::string& msg) override {
    std::lock_guard lock(mutex_);
    // Checked before recording, so the failing line is not kept; the lock guard releases the mutex
    // as the exception leaves.
    if (msg == fail_on) throw std::runtime_error("log file locked");
    lines_.emplace_back(tipo, msg);
  }
  std::vector<std::pair<std::string, std::string>> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string fail_on = "\x01never";

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> lines_;
};

}  // namespace pontalis
