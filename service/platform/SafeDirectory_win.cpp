/*
 * Gives safe access to the entries of one directory by path: Open checks that the path is a
 * directory, and each other method joins an entry name to the stored path with a backslash before
 * making one Win32 call. Open refuses a reparse point unless follow_link is set, and OpenChild
 * always passes false, so going down through OpenChild never enters a junction or directory link.
 * Remove deletes files and links but refuses a directory that is not a link. Every method reports
 * through ec and clears it on success. Names cross the ANSI code page both ways, and List drops
 * any name that does not convert exactly.
 */
#include <windows.h>

#include "platform/SafeDirectory.h"
#include "platform/WinText.h"

namespace pontalis {
namespace {

// Must run straight after the failing call, before any other API call can overwrite the thread's
// last error.
std::error_code LastError() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

// Attributes of the entry itself: GetFileAttributesW reads a link's own
// attributes, FILE_ATTRIBUTE_REPARSE_POINT among them.
DWORD Attributes(const std::string& path) { return GetFileAttributesW(WideFromAnsi(path).c_str()); }

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool IsDirectory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A listed name in the ANSI code page, as the program's paths are; empty
// when it has no form there (such an entry is none of ours).
std::string AnsiName(const std::wstring& name) {
  // Sizing pass. WC_NO_BEST_FIT_CHARS makes a character with no exact form in the code page a
  // replacement that sets `lossy`, instead of a look-alike character.
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(),
                                       static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
  // Zero means the conversion failed; the empty result makes List skip the entry.
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), static_cast<int>(name.size()),
                      text.data(), size, nullptr, &lossy);
  // A name that needed a replacement would not lead back to this entry, so it is dropped rather
  // than listed under an altered name.
  return lossy ? std::string() : text;
}

}  // namespace

std::unique_ptr<SafeDirectory> SafeDirectory::Open(const std::string& path, bool follow_link,
                                                   std::error_code& ec) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    ec = LastError();
    return nullptr;
  }
  // A junction to a directory carries both the directory and reparse-point bits, so it passes only
  // when follow_link is true. A link to a file lacks the directory bit and is refused in every
  // case.
  if (!IsDirectory(attributes) || (!follow_link && IsLink(attributes))) {
    ec = std::make_error_code(std::errc::not_a_directory);
    return nullptr;
  }
  ec.clear();
  return std::unique_ptr<SafeDirectory>(new SafeDirectory(path, 0));
}

SafeDirectory::~SafeDirectory() = default;

std::unique_ptr<SafeDirectory> SafeDirectory::OpenChild(const std::string& name,
                                                        std::error_code& ec) const {
  // Always refuses a link, even when the parent itself was opened through one.
  return Open(path_ + "\\" + name, /*follow_link=*/false, ec);
}

bool SafeDirectory::List(std::vector<std::string>* names, std::error_code& ec) const {
  // Cleared first, so a failed listing may still leave the entries found before the error.
  names->clear();
  WIN32_FIND_DATAW found{};
  // The "\\*" pattern matches every entry, "." and ".." included.
  HANDLE h = FindFirstFileW(WideFromAnsi(path_ + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    ec = LastError();
    return false;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::string ansi = AnsiName(name);
    if (!ansi.empty()) names->push_back(std::move(ansi));
  } while (FindNextFileW(h, &found));
  // Read before FindClose, which may change the last error. ERROR_NO_MORE_FILES is the normal end
  // of the listing; any other code is a real failure.
  const DWORD err = GetLastError();
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) {
    ec = std::error_code(static_cast<int>(err), std::system_category());
    return false;
  }
  ec.clear();
  return true;
}

EntryType SafeDirectory::TypeOf(const std::string& name, std::error_code& ec) const {
  ec.clear();
  const DWORD attributes = Attributes(path_ + "\\" + name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    // A missing entry or a missing parent is not an error: ec stays clear and the caller sees
    // kGone.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return EntryType::kGone;
    ec = std::error_code(static_cast<int>(err), std::system_category());
    return EntryType::kOther;
  }
  // Tested before the directory bit, so a junction or directory link reports kLink and not
  // kDirectory.
  if (IsLink(attributes)) return EntryType::kLink;
  if (IsDirectory(attributes)) return EntryType::kDirectory;
  return EntryType::kFile;
}

bool SafeDirectory::Remove(const std::string& name, std::error_code& ec) const {
  const std::wstring wide = WideFromAnsi(path_ + "\\" + name);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  bool removed = false;
  if (attributes != INVALID_FILE_ATTRIBUTES && IsDirectory(attributes)) {
    // Only a directory link (junction or symbolic link) is removed: the link
    // itself, never its target's files.
    removed = IsLink(attributes) && RemoveDirectoryW(wide.c_str());
    // Sets the error for a real directory, so that ec reports ERROR_DIRECTORY rather than a stale
    // error.
    if (!IsLink(attributes)) SetLastError(ERROR_DIRECTORY);
  } else {
    // An entry whose attributes could not be read also gets here, and DeleteFileW's own error is
    // what is reported.
    removed = DeleteFileW(wide.c_str()) != 0;
  }
  if (!removed) {
    ec = LastError();
    return false;
  }
  ec.clear();
  return true;
}

bool SafeDirectory::MakeChild(const std::string& name, std::error_code& ec) const {
  // Fails with the system's error when the name already exists, so a caller can tell an existing
  // child apart from other failures.
  if (!CreateDirectoryW(WideFromAnsi(path_ + "\\" + name).c_str(), nullptr)) {
    ec = LastError();
    return false;
  }
  ec.clear();
  return true;
}

}  // namespace pontalis
