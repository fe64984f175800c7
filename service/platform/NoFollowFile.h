#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace pontalis {

// The files the service keeps for itself (its log and the log's creation
// time, the status file and its temporary copy) are opened without following
// a link at their name: a link planted there makes the open fail, instead of
// writing through to whatever it points at. Only regular files are opened.
//
// POSIX side: open() with O_NOFOLLOW (O_EXCL for a new file) and fstat().
// Windows side: CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT (CREATE_NEW for
// a new file), refused when the handle shows a reparse point or a directory.
enum class NoFollowMode {
  kRead,       // an existing file, for reading
  kAppend,     // created when missing, written at its end
  kTruncate,   // created when missing, emptied first
  kCreateNew,  // created; fails when anything has the name already
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Null, with errno set (ELOOP for a link), when the file cannot be opened so.
FilePtr OpenNoFollow(const std::string& path, NoFollowMode mode);

// Removes the name itself, never what a link there points at. True when the
// name is gone (or was never there).
bool RemoveName(const std::string& path);

}  // namespace pontalis
