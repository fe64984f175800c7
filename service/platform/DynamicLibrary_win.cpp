/*
 * Implements the dynamic library on Windows with LoadLibraryA, GetProcAddress and FreeLibrary. A
 * failure is stored as the path or export name followed by the system's text for its error code.
 */
#include <windows.h>

#include "platform/DynamicLibrary.h"
#include "platform/WinText.h"

namespace pontalis {

DynamicLibrary DynamicLibrary::Open(const std::string& path) {
  DynamicLibrary library;
  // No "cannot find the DLL" dialog for a missing dependency: the service
  // runs unattended.
  const UINT old_mode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  library.handle_ = reinterpret_cast<void*>(::LoadLibraryA(path.c_str()));
  // The error code is read right after the load, before the error mode is restored, so the code
  // belongs to the load itself.
  const DWORD err = ::GetLastError();
  ::SetErrorMode(old_mode);
  if (library.handle_ == nullptr) library.error_ = path + ": " + SystemErrorText(err);
  return library;
}

void* DynamicLibrary::Symbol(const std::string& name) {
  if (handle_ == nullptr) {
    error_ = "library not loaded";
    return nullptr;
  }
  FARPROC address = ::GetProcAddress(static_cast<HMODULE>(handle_), name.c_str());
  if (address == nullptr) {
    error_ = name + ": " + SystemErrorText(::GetLastError());
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}

void DynamicLibrary::Release() noexcept {
  if (handle_ != nullptr) {
    ::FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
  }
}

// Only a library that is already loaded counts, and its reference count is left unchanged.
bool DynamicLibrary::IsResident(const std::string& path) {
  // Looks the module up by the name it was loaded under, without loading it.
  return ::GetModuleHandleA(path.c_str()) != nullptr;
}

std::string ModuleDirectoryOf(const void* address) {
  HMODULE module = nullptr;
  // UNCHANGED_REFCOUNT leaves the module's count as it is, so nothing has to be freed afterwards.
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module)) {
    return ".\\";
  }
  char buf[MAX_PATH * 4] = {};
  const DWORD n = ::GetModuleFileNameA(module, buf, sizeof(buf));
  // A result as large as the buffer means the path was cut short, so the fallback is used instead.
  if (n == 0 || n >= sizeof(buf)) return ".\\";
  const std::string path(buf, n);
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? ".\\" : path.substr(0, slash + 1);
}

}  // namespace pontalis
