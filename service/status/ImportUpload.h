#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pontalis::status {

// A file of the data folder that the endpoint streams an uploaded AFD into:
// made under a random name by exclusive creation (never through a link),
// readable by the service's account only, and removed when this ends.
class ImportUpload {
 public:
  static constexpr const char* kPrefix = "Pontalis.import.";

  ImportUpload() = default;
  ~ImportUpload();
  ImportUpload(const ImportUpload&) = delete;
  ImportUpload& operator=(const ImportUpload&) = delete;

  // Creates the file in `directory` (which ends in a separator).
  bool Create(const std::string& directory, std::string& error);
  // Appends; false once the bytes would pass `limit` or a write fails.
  bool Append(const char* data, size_t size, std::uint64_t limit);
  // Closes the file, its bytes on disk; false when a write failed.
  bool Finish(std::string& error);

  const std::string& Path() const { return path_; }
  std::uint64_t Size() const { return size_; }
  bool TooLarge() const { return too_large_; }

  // Platform seam (ImportUploadFile_posix.cpp / _win.cpp).
  // The open file: a descriptor (POSIX) or a HANDLE (Windows).
  struct File {
    std::intptr_t handle = -1;
  };
  using FilePtr = std::unique_ptr<File>;

 private:
  std::string path_;
  FilePtr file_;
  std::uint64_t size_ = 0;
  bool too_large_ = false;
  bool failed_ = false;
  std::string failure_;
};

// Seam functions on ImportUpload::File.
ImportUpload::FilePtr CreateExclusiveFile(const std::string& path, std::string& error);
bool WriteToFile(ImportUpload::File& file, const char* data, size_t size, std::string& error);
bool CloseFile(ImportUpload::FilePtr file, std::string& error);
void RemoveFile(const std::string& path);

}  // namespace pontalis::status
