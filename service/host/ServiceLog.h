#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "host/LogCreationTime.h"
#include "host/LogFailures.h"
#include "base/LogSink.h"

namespace pontalis {

// The service log, "Pontalis.log" beside the executable. One call of GeraLog
// appends one line: the local time of day (hh:mm:ss), the kind, " : ", the
// message, CR LF; kind and message unchanged, trailing blanks included. The
// UTF-8 texts are written in the system's ANSI code page (platform/AnsiText.h).
//
// Every call takes an exclusive lock on "<log>.lock" (FileLock), so calls from
// the main thread, the service thread and the installing process never lose
// or tear a line; the line is appended under the lock, so earlier lines are
// never rewritten and survive a crash. Under the same lock, a log whose
// creation lies kLogRetentionDays or more whole days before the start of the
// current day is deleted first and a new file begins with the call's line.
//
// GeraLog never throws: the work goes on when the log cannot be written. A
// line that cannot be written goes, with the reason, to the fallback (the
// system log: syslog or the event log), at most once per cycle; the failure
// is kept for the cycle's outcome (LogFailures).
class ServiceLog : public LogSink, public LogFailures {
 public:
  using Clock = std::function<std::time_t()>;
  // Receives one text: the log's path, the reason and the line not written.
  using Fallback = std::function<void(const std::string& text)>;

  // The file name of the service log.
  static constexpr const char* kFileName = "Pontalis.log";

  // `now` supplies the current time (tests control it); `use_birth_time`
  // false keeps the creation time in the side file even where the file system
  // records birth times (tests of that path).
  explicit ServiceLog(std::string path, Clock now = {}, bool use_birth_time = true);

  // Appends the line. When the retention check fails, an error line (time,
  // " Erro: ", reason) is appended before the regular line, so the message
  // is kept. When the log cannot be locked, opened or written, the failure
  // goes to the fallback as described above; nothing escapes.
  void GeraLog(const std::string& tipo, const std::string& msg) override;

  // Where lines that cannot be written go; none by default.
  void SetFallback(Fallback fallback);

  void BeginCycle() override;
  std::string FailureSinceCycleStart() const override;

  const std::string& Path() const { return path_; }

 private:
  void Write(const std::string& tipo, const std::string& msg);
  void Failed(const std::string& reason, const std::string& tipo, const std::string& msg);

  std::string path_;
  Clock now_;
  LogCreationTime creation_;

  mutable std::mutex failure_mutex_;
  Fallback fallback_;
  std::string failure_;         // first failure since the cycle began
  bool fallback_used_ = false;  // the fallback had its one line this cycle
};

// "hh:mm:ss" of `t` in local time.
std::string TimeOfDay(std::time_t t);

}  // namespace pontalis
