/*
 * Finds and measures the file that an export writes into a directory. The constructor records the
 * write time of each regular file already there. NewestChanged then picks the most recently
 * written file that is new or changed since that record. An optional background thread, Show,
 * polls that file every 200 ms and prints a running count of its lines on stderr. Finish stops the
 * thread through done_, ends the progress line when shown_ is set, and counts the lines of the
 * file it finds. The destructor stops the thread too when Finish was not called.
 */
#include "ExportWatch.h"

#include <chrono>
#include <cstdio>
#include <fstream>

namespace vx7100tool {
namespace fs = std::filesystem;

std::size_t CountLines(const fs::path& file) {
  // Counts '\n' bytes, so a last line without a newline is not counted; a file that cannot be
  // opened gives 0.
  std::ifstream in(file, std::ios::binary);
  std::size_t lines = 0;
  char buffer[65536];
  // The test also passes when the read fails but still got bytes, so the short final chunk of the
  // file is counted.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i < n; ++i) lines += buffer[i] == '\n' ? 1 : 0;
  }
  return lines;
}

ExportWatch::ExportWatch(fs::path directory, bool show_progress)
    : directory_(std::move(directory)) {
  std::error_code ec;
  // The error_code overloads keep an unreadable directory from throwing; the record of earlier
  // files is then empty.
  for (const auto& entry : fs::directory_iterator(directory_, ec)) {
    if (entry.is_regular_file(ec)) before_[entry.path()] = entry.last_write_time(ec);
  }
  // The thread starts only after before_ is filled, because Show reads it through NewestChanged.
  if (show_progress) thread_ = std::thread([this] { Show(); });
}

ExportWatch::~ExportWatch() {
  // Show sees done_ within one 200 ms sleep; joining here ends the thread before the members it
  // reads are destroyed.
  done_ = true;
  if (thread_.joinable()) thread_.join();
}

std::optional<fs::path> ExportWatch::NewestChanged() const {
  std::optional<fs::path> newest;
  fs::file_time_type newest_time{};
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory_, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const auto time = entry.last_write_time(ec);
    const auto old = before_.find(entry.path());
    // A file with the same write time as when the watch began is skipped; a new file has no entry
    // and always qualifies.
    if (old != before_.end() && old->second == time) continue;
    if (!newest || time > newest_time) {
      newest = entry.path();
      newest_time = time;
    }
  }
  return newest;
}

void ExportWatch::Show() {
  // The file is re-read from where the last look ended, so a long export
  // costs one pass over its bytes.
  fs::path file;
  std::uintmax_t offset = 0;
  std::size_t records = 0;
  while (!done_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto newest = NewestChanged();
    if (!newest) continue;
    // When a different file becomes the newest, the count starts again from its first byte.
    if (*newest != file) {
      file = *newest;
      offset = 0;
      records = 0;
    }
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      const std::streamsize n = in.gcount();
      offset += static_cast<std::uintmax_t>(n);
      for (std::streamsize i = 0; i < n; ++i) records += buffer[i] == '\n' ? 1 : 0;
    }
    std::fprintf(stderr, "\r%zu records so far", records);
    std::fflush(stderr);
    shown_ = true;
  }
}

std::optional<ExportedFile> ExportWatch::Finish() {
  done_ = true;
  if (thread_.joinable()) thread_.join();
  // Ends the "\r" progress line so the next output starts on a line of its own.
  if (shown_) std::fprintf(stderr, "\n");
  const auto newest = NewestChanged();
  if (!newest) return std::nullopt;
  // The final count rereads the whole file instead of trusting the progress count, which Show may
  // have taken before the last bytes were written.
  return ExportedFile{*newest, CountLines(*newest)};
}

}  // namespace vx7100tool
