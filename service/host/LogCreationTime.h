#pragma once

#include <ctime>
#include <string>

namespace pontalis {

// Keeps the creation time of the service log for the retention rule. The file
// system's birth time is used where the file system records one. Where it
// does not (or when `use_birth_time` is false), the creation time is kept in
// a small side file, "<log>.created", holding the seconds since the epoch in
// decimal; appending to the log never touches it, so it survives writes.
// Callers hold the log's lock around every call.
class LogCreationTime {
 public:
  LogCreationTime(std::string log_path, bool use_birth_time);

  // Creation time of the existing log. Without a birth time and without a
  // readable side file (a log written before the side file existed), the
  // log's last write time is taken and kept from then on. Throws
  // std::system_error when neither can be read.
  std::time_t Read() const;

  // The log was just created at `now`: keep that time where the file system
  // does not. Best effort; a side file that cannot be written is rebuilt from
  // the log's last write time by the next Read.
  void Created(std::time_t now) const;

  // The log was deleted: forget its creation time.
  void Discarded() const;

  const std::string& SideFilePath() const { return side_path_; }

 private:
  std::string log_path_;
  std::string side_path_;
  bool use_birth_time_;
};

}  // namespace pontalis
