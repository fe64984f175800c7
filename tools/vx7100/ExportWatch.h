// Watches the directory an export writes into: while the library call runs,
// a line on the terminal shows the records written so far; afterwards it
// names the file the call wrote and counts its records (one per line).
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace vx7100tool {

struct ExportedFile {
  std::filesystem::path path;
  std::size_t records = 0;
};

class ExportWatch {
 public:
  // Takes note of what the directory holds now; shows progress on standard
  // error when `show_progress`.
  ExportWatch(std::filesystem::path directory, bool show_progress);
  ~ExportWatch();
  ExportWatch(const ExportWatch&) = delete;
  ExportWatch& operator=(const ExportWatch&) = delete;

  // Ends the progress line. The file the call wrote: the file of the
  // directory that is new or changed since the watch began; none when there
  // is no such file.
  std::optional<ExportedFile> Finish();

 private:
  void Show();
  std::optional<std::filesystem::path> NewestChanged() const;

  const std::filesystem::path directory_;
  std::map<std::filesystem::path, std::filesystem::file_time_type> before_;
  std::atomic<bool> done_{false};
  bool shown_ = false;
  std::thread thread_;
};

// Lines (records) of a text file.
std::size_t CountLines(const std::filesystem::path& file);

}  // namespace vx7100tool
