/*
 * Windows side of the same seam. It creates the file under an explicit protected ACL, opens a
 * reparse point itself instead of its target when reading, and fills random buffers with
 * RtlGenRandom. LocalMemory and Handle release the converted security descriptor and the file
 * handle on every return path, so the early returns need no cleanup of their own.
 */
#include <windows.h>
// After windows.h:
#include <ntsecapi.h>
#include <sddl.h>

#include "platform/WinText.h"
#include "status/OperatorToken.h"

namespace pontalis::status {
namespace {

// Full control for SYSTEM and the Administrators, nothing inherited.
constexpr wchar_t kPrivateAcl[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

struct LocalMemory {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ~LocalMemory() {
    if (descriptor != nullptr) LocalFree(descriptor);
  }
};

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

bool CreatePrivateFile(const std::string& path, const std::string& content, bool& exists,
                       std::string& error) {
  exists = false;
  LocalMemory acl;
  // The conversion allocates the descriptor with LocalAlloc, and it must be released with
  // LocalFree, which LocalMemory does when the function returns.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateAcl, SDDL_REVISION_1,
                                                            &acl.descriptor, nullptr)) {
    error = SystemErrorText(GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = acl.descriptor;
  const std::wstring wide = WideFromUtf8(path);
  // CREATE_NEW fails on any name already there, a link included.
  Handle file;
  // Share mode 0 keeps every other opener out while the token is written. The security attributes
  // take effect only because CREATE_NEW guarantees the file is new.
  file.h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error = path + ": " + SystemErrorText(code);
    return false;
  }
  DWORD written = 0;
  // One WriteFile call must report the full size as written, and FlushFileBuffers must push the
  // data to disk, before the call counts as a success.
  const bool ok =
      WriteFile(file.h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      written == content.size() && FlushFileBuffers(file.h);
  if (!ok) {
    error = path + ": " + SystemErrorText(GetLastError());
    // The handle is closed before DeleteFileW because a file opened with share mode 0 cannot be
    // deleted while that handle is open. Resetting `h` stops the Handle destructor from closing it
    // a second time.
    CloseHandle(file.h);
    file.h = INVALID_HANDLE_VALUE;
    DeleteFileW(wide.c_str());
  }
  return ok;
}

CredentialProblem ReadPrivateFile(const std::string& path, size_t limit, std::string& content,
                                  std::string& detail) {
  Handle file;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself. Its attributes then
  // carry FILE_ATTRIBUTE_REPARSE_POINT, and the check below rejects it instead of following it.
  file.h = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file.h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    detail = SystemErrorText(code);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
      return CredentialProblem::kMissing;
    if (code == ERROR_ACCESS_DENIED) return CredentialProblem::kDenied;
    return CredentialProblem::kDamaged;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // Only the low size word is used below, so any file with a nonzero high word is refused along
  // with anything over `limit` and any directory.
  if (!GetFileInformationByHandle(file.h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nFileSizeHigh != 0 || info.nFileSizeLow > limit) {
    detail = "não é um arquivo comum";
    return CredentialProblem::kDamaged;
  }
  content.assign(info.nFileSizeLow, '\0');
  DWORD got = 0;
  if (!ReadFile(file.h, content.data(), info.nFileSizeLow, &got, nullptr)) {
    detail = SystemErrorText(GetLastError());
    return CredentialProblem::kDamaged;
  }
  content.resize(got);
  return CredentialProblem::kNone;
}

bool SystemRandom(unsigned char* out, size_t count) {
  // RtlGenRandom takes a ULONG length, so `count` is narrowed to that type.
  return RtlGenRandom(out, static_cast<ULONG>(count)) != FALSE;
}

}  // namespace pontalis::status
