/*
 * Keeps the service log. Each Write holds the lock file for its whole run, applies the retention
 * rule, and appends one or two CR LF lines through a no-follow open. Write may throw; GeraLog
 * catches everything and passes it to Failed. Failed keeps the first failure of the cycle under
 * failure_mutex_ and sends at most one text to the fallback until BeginCycle clears both.
 * creation_ is told when a file is discarded and when a new one begins.
 */
#include "host/ServiceLog.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/LocalTime.h"
#include "host/FileLock.h"
#include "host/LogRetention.h"
#include "platform/AnsiText.h"
#include "platform/NoFollowFile.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;

// CR LF on every platform, so lines end the same whether written on POSIX or Windows.
constexpr const char* kLineEnd = "\r\n";

// Opens, appends and closes for each line, so no handle stays open between calls.
void AppendToFile(const std::string& path, const std::string& text) {
  // A link planted at the log's name is never written through.
  FilePtr f = OpenNoFollow(path, NoFollowMode::kAppend);
  if (!f) throw std::system_error(errno, std::generic_category(), path);
  if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size()) {
    throw std::system_error(errno, std::generic_category(), path);
  }
  // fclose is checked because buffered data is flushed there, so a full disk may first show up at
  // close; release() means the FilePtr no longer owns the stream.
  if (std::fclose(f.release()) != 0) throw std::system_error(errno, std::generic_category(), path);
}

}  // namespace

std::string TimeOfDay(std::time_t t) {
  const std::tm tm = ToLocalTime(t);
  // 16 bytes is ample for "hh:mm:ss" and its terminator.
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// creation_ is built from path_, which works because path_ is declared, and so initialized, first;
// an empty Clock means the system time.
ServiceLog::ServiceLog(std::string path, Clock now, bool use_birth_time)
    : path_(std::move(path)),
      now_(now ? std::move(now) : Clock([] { return std::time(nullptr); })),
      creation_(path_, use_birth_time) {}

void ServiceLog::GeraLog(const std::string& tipo, const std::string& msg) {
  try {
    Write(tipo, msg);
  } catch (const std::exception& e) {
    Failed(e.what(), tipo, msg);
  } catch (...) {
    Failed("unknown error", tipo, msg);
  }
}

void ServiceLog::SetFallback(Fallback fallback) {
  std::lock_guard lock(failure_mutex_);
  fallback_ = std::move(fallback);
}

void ServiceLog::BeginCycle() {
  std::lock_guard lock(failure_mutex_);
  failure_.clear();
  fallback_used_ = false;
}

std::string ServiceLog::FailureSinceCycleStart() const {
  std::lock_guard lock(failure_mutex_);
  return failure_;
}

void ServiceLog::Failed(const std::string& reason, const std::string& tipo,
                        const std::string& msg) {
  Fallback fallback;
  std::string text;
  {
    std::lock_guard lock(failure_mutex_);
    // std::system_error's text already names the path it failed on.
    const std::string what =
        reason.find(path_) == std::string::npos ? path_ + ": " + reason : reason;
    // Only the first reason of a cycle is kept, so later failures do not hide the first cause.
    if (failure_.empty()) failure_ = what;
    // The failure is recorded even when no fallback runs.
    if (fallback_used_ || !fallback_) return;
    fallback_used_ = true;
    // Copied so the fallback runs after the lock is released.
    fallback = fallback_;
    text = "cannot write the service log " + what + "; line not logged: " + tipo + " : " + msg;
  }
  try {
    fallback(text);
  } catch (...) {
    // The system log is the last resort; nothing is left to tell.
  }
}

void ServiceLog::Write(const std::string& tipo, const std::string& msg) {
  FileLock lock(path_ + ".lock");
  const std::time_t now = now_();
  const std::string time_of_day = TimeOfDay(now);
  std::string text;

  std::error_code ec;
  // If the check itself fails, exists is false and the file is treated as newly begun.
  bool exists = fs::exists(path_, ec);
  try {
    // With 5 days of retention, a log created at 23:50 on the 1st is kept through the 6th (00:00
    // of the 6th lies 4 days 10 minutes after it, truncated to 4) and deleted by the first write
    // of the 7th.
    if (exists && LogIsExpired(creation_.Read(), now)) {
      // A remove that finds nothing left and reports no error is not a failure.
      if (!fs::remove(path_, ec) && ec) throw std::system_error(ec, path_);
      creation_.Discarded();
      exists = false;
    }
  } catch (const std::exception& e) {
    // The message is converted like the regular line, and the call goes on to append that line to
    // the existing file.
    text += time_of_day + " Erro: " + ToAnsiCodePage(e.what()) + kLineEnd;
  }

  text += time_of_day + ToAnsiCodePage(tipo) + " : " + ToAnsiCodePage(msg) + kLineEnd;
  AppendToFile(path_, text);
  // Runs only after a successful append, so no creation time is recorded for a file that was never
  // made.
  if (!exists) creation_.Created(now);
}

}  // namespace pontalis
