/*
 * Manages an upload's temporary file. Create picks a random name and creates the file exclusively,
 * Append writes under a byte limit, and Finish closes the file. The destructor closes any file
 * still open and removes the file whenever a path was set, so the path is usable only while the
 * object lives.
 */
#include "status/ImportUpload.h"

#include <algorithm>

#include "status/OperatorToken.h"

namespace pontalis::status {

ImportUpload::~ImportUpload() {
  if (file_) {
    std::string ignored;
    CloseFile(std::move(file_), ignored);
  }
  // Removed even after a successful Finish.
  if (!path_.empty()) RemoveFile(path_);
}

bool ImportUpload::Create(const std::string& directory, std::string& error) {
  try {
    // RandomHex may throw. The path is cleared so the destructor removes nothing.
    path_ = directory + kPrefix + RandomHex(12) + ".afd";
  } catch (const std::exception& e) {
    error = e.what();
    path_.clear();
    return false;
  }
  file_ = CreateExclusiveFile(path_, error);
  if (!file_) path_.clear();
  return file_ != nullptr;
}

bool ImportUpload::Append(const char* data, size_t size, std::uint64_t limit) {
  if (!file_ || failed_) return false;
  // Room left is limit - min(limit, size_), computed without underflow. With limit 100 and size_
  // 90, 11 bytes exceed the room of 10, so nothing is written.
  if (size > limit - std::min(limit, size_)) {
    too_large_ = true;
    return false;
  }
  if (!WriteToFile(*file_, data, size, failure_)) {
    failed_ = true;
    return false;
  }
  size_ += size;
  return true;
}

bool ImportUpload::Finish(std::string& error) {
  if (!file_) {
    error = failure_.empty() ? "arquivo não criado" : failure_;
    return false;
  }
  std::string closing;
  const bool closed = CloseFile(std::move(file_), closing);
  // A failed earlier write is reported in preference to a close error.
  if (failed_ || !closed) {
    error = failed_ ? failure_ : closing;
    return false;
  }
  return true;
}

}  // namespace pontalis::status
