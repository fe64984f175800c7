/*
 * Does the same replace-by-rename on Windows: the temporary is created with CREATE_NEW and no
 * sharing, written in pieces, flushed, and moved over the target with MoveFileExW. Paths are
 * converted from UTF-8 to wide strings for the W calls. Each failure reason gives the step's name
 * and then the GetLastError code.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "base/ReplaceFile.h"
#include "platform/WinText.h"

namespace pontalis {
namespace {

// Reads GetLastError at once, so it must follow the failing call directly.
std::string Reason(const std::string& step) {
  return step + ": erro " + std::to_string(::GetLastError());
}

std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".tmp." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(++counter);
}

}  // namespace

std::optional<std::string> ReplaceWholeFile(const std::string& path, const std::string& content) {
  const std::string temporary = TemporaryName(path);
  const std::wstring wide_temporary = WideFromUtf8(temporary);
  const std::wstring wide_path = WideFromUtf8(path);
  // CREATE_NEW fails on any existing entry, a link included.
  HANDLE file = ::CreateFileW(wide_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Reason("criar " + temporary);
  std::optional<std::string> failure;
  size_t written = 0;
  while (written < content.size()) {
    // Caps each write at 1 MiB (1 << 20) so the count fits a DWORD; e.g. 2.5 MiB goes out as 1, 1
    // and 0.5 MiB.
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(content.size() - written, 1 << 20));
    DWORD n = 0;
    // A zero count is treated as a failure, so the loop cannot spin without progress.
    if (!::WriteFile(file, content.data() + written, piece, &n, nullptr) || n == 0) {
      failure = Reason("gravar " + temporary);
      break;
    }
    written += n;
  }
  if (!failure && !::FlushFileBuffers(file)) failure = Reason("gravar " + temporary);
  ::CloseHandle(file);
  // MOVEFILE_REPLACE_EXISTING lets the move overwrite the target, and MOVEFILE_WRITE_THROUGH
  // returns only once the move has been flushed to disk.
  if (!failure && !::MoveFileExW(wide_temporary.c_str(), wide_path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    failure = Reason("substituir " + path);
  if (failure) ::DeleteFileW(wide_temporary.c_str());
  return failure;
}

}  // namespace pontalis
