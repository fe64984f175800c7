/*
 * POSIX side of ImportUpload's file seam. The descriptor is kept in File::handle and used by the
 * write, close and unlink calls.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "status/ImportUpload.h"

namespace pontalis::status {

ImportUpload::FilePtr CreateExclusiveFile(const std::string& path, std::string& error) {
  // O_CREAT with O_EXCL fails when the name exists, and O_NOFOLLOW refuses a final symlink. Mode
  // 0600 gives owner-only access, narrowed further by umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  auto file = std::make_unique<ImportUpload::File>();
  file->handle = fd;
  return file;
}

bool WriteToFile(ImportUpload::File& file, const char* data, size_t size, std::string& error) {
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(static_cast<int>(file.handle), data + written, size - written);
    // A write interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero-byte write is reported as ENOSPC, so the loop cannot spin forever.
      error = std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    // A partial write continues from where it stopped.
    written += static_cast<size_t>(n);
  }
  return true;
}

bool CloseFile(ImportUpload::FilePtr file, std::string& error) {
  const bool ok = ::close(static_cast<int>(file->handle)) == 0;
  if (!ok) error = std::strerror(errno);
  return ok;
}

// The result of unlink is ignored.
void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace pontalis::status
