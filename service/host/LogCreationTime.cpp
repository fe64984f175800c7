/*
 * Reads and records the service log's creation time. Read tries the file system's birth time, then
 * the decimal side file, and last the log's write time, which it saves to the side file so later
 * reads agree. Created stamps the birth time where one exists and drops the side file; otherwise
 * it writes the side file.
 */
#include "host/LogCreationTime.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "host/FileBirthTime.h"
#include "platform/NoFollowFile.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;

std::optional<std::time_t> ReadSideFile(const std::string& path) {
  FilePtr f = OpenNoFollow(path, NoFollowMode::kRead);
  if (!f) return std::nullopt;
  char buf[32] = {};
  const size_t n = std::fread(buf, 1, sizeof(buf) - 1, f.get());
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(buf, buf + n, value);
  // Empty, non-numeric or negative text counts as no side file.
  if (ec != std::errc() || end == buf || value < 0) return std::nullopt;
  return static_cast<std::time_t>(value);
}

bool WriteSideFile(const std::string& path, std::time_t t) {
  FilePtr f = OpenNoFollow(path, NoFollowMode::kTruncate);
  if (!f) return false;
  const std::string text = std::to_string(static_cast<long long>(t));
  const bool written = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
  // fclose is checked as well, since buffered text may only reach the file there.
  return std::fclose(f.release()) == 0 && written;
}

}  // namespace

LogCreationTime::LogCreationTime(std::string log_path, bool use_birth_time)
    : log_path_(std::move(log_path)),
      side_path_(log_path_ + ".created"),
      use_birth_time_(use_birth_time) {}

std::time_t LogCreationTime::Read() const {
  if (use_birth_time_) {
    if (auto birth = FileBirthTime(log_path_)) return *birth;
  }
  if (auto kept = ReadSideFile(side_path_)) return *kept;
  std::error_code ec;
  const auto written = fs::last_write_time(log_path_, ec);
  // With no birth time, no side file and no readable write time, the error names the log.
  if (ec) throw std::system_error(ec, log_path_);
  const auto sys = std::chrono::file_clock::to_sys(written);
  const std::time_t t = std::chrono::system_clock::to_time_t(sys);
  WriteSideFile(side_path_, t);
  return t;
}

void LogCreationTime::Created(std::time_t now) const {
  // Where FileBirthTime gives nothing, as on file systems without birth times, the side file keeps
  // the time instead.
  if (use_birth_time_ && FileBirthTime(log_path_)) {
    // A file created again under the name of a deleted one may carry the
    // deleted file's creation time (Windows); the new log starts now.
    SetFileBirthTime(log_path_, now);
    Discarded();  // a side file left over from another file system is stale
    return;
  }
  WriteSideFile(side_path_, now);
}

void LogCreationTime::Discarded() const {
  std::error_code ec;
  fs::remove(side_path_, ec);
}

}  // namespace pontalis
