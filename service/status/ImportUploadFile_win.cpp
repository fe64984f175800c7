/*
 * Windows side of ImportUpload's file seam. CreateExclusiveFile builds a security descriptor from
 * a fixed SDDL text and creates the file with it under CREATE_NEW. The HANDLE is stored as an
 * intptr_t, writes go out in bounded pieces, and removal uses DeleteFileW.
 */
#include <windows.h>
// After windows.h:
#include <sddl.h>

#include "platform/WinText.h"
#include "status/ImportUpload.h"

namespace pontalis::status {

ImportUpload::FilePtr CreateExclusiveFile(const std::string& path, std::string& error) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The descriptor is applied at creation and freed with LocalFree whether or not CreateFileW
  // succeeds.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr)) {
    error = SystemErrorText(GetLastError());
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  // CREATE_NEW fails on any name already there, a link included.
  HANDLE h = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Read right after CreateFileW, before LocalFree can change the last error.
  const DWORD code = GetLastError();
  LocalFree(descriptor);
  if (h == INVALID_HANDLE_VALUE) {
    error = path + ": " + SystemErrorText(code);
    return nullptr;
  }
  auto file = std::make_unique<ImportUpload::File>();
  // A HANDLE is pointer-sized, so it fits in intptr_t.
  file->handle = reinterpret_cast<std::intptr_t>(h);
  return file;
}

bool WriteToFile(ImportUpload::File& file, const char* data, size_t size, std::string& error) {
  while (size > 0) {
    // Each WriteFile takes at most 2^30 bytes, since its count is a DWORD. A 3 GiB buffer goes out
    // as three 1 GiB pieces.
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    // written == 0 counts as a failure, so the loop cannot spin forever.
    if (!WriteFile(reinterpret_cast<HANDLE>(file.handle), data, piece, &written, nullptr) ||
        written == 0) {
      error = SystemErrorText(GetLastError());
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool CloseFile(ImportUpload::FilePtr file, std::string& error) {
  const bool ok = CloseHandle(reinterpret_cast<HANDLE>(file->handle)) != FALSE;
  if (!ok) error = SystemErrorText(GetLastError());
  return ok;
}

// The result of DeleteFileW is ignored.
void RemoveFile(const std::string& path) { DeleteFileW(WideFromUtf8(path).c_str()); }

}  // namespace pontalis::status
