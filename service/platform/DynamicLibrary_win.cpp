#include <windows.h>

#include "platform/DynamicLibrary.h"

namespace pontalis {
namespace {

// The system's text for the calling thread's last error, in the ANSI code page.
std::string LastErrorText(const char* fallback) {
  const DWORD code = GetLastError();
  char* buffer = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n > 0 && buffer != nullptr ? std::string(buffer, n) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = fallback;
  return text + " (error " + std::to_string(code) + ")";
}

HMODULE AsModule(void* handle) { return static_cast<HMODULE>(handle); }

}  // namespace

DynamicLibrary DynamicLibrary::Open(const std::string& path) {
  DynamicLibrary library;
  // No dialog box about a missing or broken library: the caller logs it.
  DWORD previous = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
  library.handle_ = LoadLibraryA(path.c_str());
  if (library.handle_ == nullptr) library.error_ = LastErrorText("cannot load library");
  SetThreadErrorMode(previous, nullptr);
  return library;
}

void* DynamicLibrary::Symbol(const std::string& name) {
  if (handle_ == nullptr) {
    error_ = "library not loaded";
    return nullptr;
  }
  FARPROC address = GetProcAddress(AsModule(handle_), name.c_str());
  if (address == nullptr) {
    error_ = LastErrorText("export not found");
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}

void DynamicLibrary::Release() noexcept {
  if (handle_ != nullptr) {
    FreeLibrary(AsModule(handle_));
    handle_ = nullptr;
  }
}

bool DynamicLibrary::IsResident(const std::string& path) {
  HMODULE module = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &module) &&
         module != nullptr;
}

std::string ModuleDirectoryOf(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const char*>(address), &module)) {
    return ".\\";
  }
  char buffer[MAX_PATH * 4] = {};
  const DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return ".\\";
  std::string path(buffer, n);
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? ".\\" : path.substr(0, slash + 1);
}

}  // namespace pontalis
