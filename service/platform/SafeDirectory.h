#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace pontalis {

// What one entry of a directory is, the entry itself and not what a link
// there points at.
enum class EntryType { kFile, kDirectory, kLink, kOther, kGone };

// A directory the service deletes in. Every entry is looked at, removed or
// made by its name relative to the open directory: a link found inside is
// never followed, and a directory swapped for a link after it was opened
// does not move the deletions elsewhere.
//
// POSIX side: a descriptor opened with O_DIRECTORY (and O_NOFOLLOW unless the
// directory's own name may be a link), then fstatat(AT_SYMLINK_NOFOLLOW),
// unlinkat, mkdirat and openat(O_NOFOLLOW) on it.
// Windows side: the path, with every entry's attributes read without
// following it (FILE_ATTRIBUTE_REPARSE_POINT marks links and junctions) and
// links removed as links.
class SafeDirectory {
 public:
  // Opens `path`. With `follow_link` false a link at the path itself fails
  // the open (the directories above it may be links).
  static std::unique_ptr<SafeDirectory> Open(const std::string& path, bool follow_link,
                                             std::error_code& ec);
  ~SafeDirectory();
  SafeDirectory(const SafeDirectory&) = delete;
  SafeDirectory& operator=(const SafeDirectory&) = delete;

  const std::string& path() const { return path_; }

  // A subdirectory, never through a link.
  std::unique_ptr<SafeDirectory> OpenChild(const std::string& name, std::error_code& ec) const;
  // The names of the entries, "." and ".." left out, in the order listed.
  bool List(std::vector<std::string>* names, std::error_code& ec) const;
  EntryType TypeOf(const std::string& name, std::error_code& ec) const;
  // Removes an entry that is not a directory; a link goes, its target stays.
  bool Remove(const std::string& name, std::error_code& ec) const;
  bool MakeChild(const std::string& name, std::error_code& ec) const;

 private:
  SafeDirectory(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}

  std::string path_;
  std::intptr_t handle_;  // file descriptor (POSIX); unused (Windows)
};

}  // namespace pontalis
