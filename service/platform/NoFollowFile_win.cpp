/*
 * Opens a file on Windows with CreateFileW on the link itself, then refuses links, junctions,
 * directories and non-disk handles before passing the handle to the C runtime as a descriptor and
 * then as a FILE. Once _open_osfhandle succeeds, the descriptor owns the handle. RemoveName
 * deletes files with DeleteFileW and directory links with RemoveDirectoryW.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/NoFollowFile.h"
#include "platform/WinText.h"

namespace pontalis {

FilePtr OpenNoFollow(const std::string& path, NoFollowMode mode) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  int crt_flags = _O_RDONLY | _O_BINARY;
  const char* fmode = "rb";
  switch (mode) {
    case NoFollowMode::kRead:
      break;
    case NoFollowMode::kAppend:
      access = FILE_APPEND_DATA;
      disposition = OPEN_ALWAYS;
      crt_flags = _O_WRONLY | _O_APPEND | _O_BINARY;
      fmode = "ab";
      break;
    case NoFollowMode::kTruncate:
      access = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      crt_flags = _O_WRONLY | _O_BINARY;
      fmode = "wb";
      break;
    case NoFollowMode::kCreateNew:
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      crt_flags = _O_WRONLY | _O_BINARY;
      fmode = "wb";
      break;
  }
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link (or junction) itself, which is
  // then refused below; OPEN_ALWAYS never truncates through it.
  HANDLE h = CreateFileW(
      WideFromAnsi(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Only a name that already exists maps to EEXIST; every other failure reports EACCES.
    errno = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    errno = ELOOP;
    return nullptr;
  }
  // OPEN_ALWAYS keeps the contents, so truncation happens only here, after the checks, with the
  // file position still at 0.
  if (mode == NoFollowMode::kTruncate && !SetEndOfFile(h)) {
    CloseHandle(h);
    errno = EACCES;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crt_flags);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, fmode);
  // _close also closes the handle, which the descriptor owns by now.
  if (f == nullptr) _close(fd);
  return FilePtr(f);
}

bool RemoveName(const std::string& path) {
  const std::wstring wide = WideFromAnsi(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // A missing name counts as removed; any other failure to read the attributes gives false.
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
  // A directory link (junction or symbolic link) is removed with
  // RemoveDirectoryW, which removes the link and never its target's files.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // A real directory is never removed: only a directory entry that is a reparse point.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && RemoveDirectoryW(wide.c_str());
  }
  return DeleteFileW(wide.c_str()) != 0;
}

}  // namespace pontalis
