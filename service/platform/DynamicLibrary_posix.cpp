/*
 * Implements the dynamic library on POSIX with dlopen, dlsym and dladdr. dlerror is cleared before
 * each call so that a failure reports that call's own text.
 */
#include <dlfcn.h>

#include "platform/DynamicLibrary.h"

namespace pontalis {
namespace {

std::string LastDlError(const char* fallback) {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

DynamicLibrary DynamicLibrary::Open(const std::string& path) {
  DynamicLibrary library;
  dlerror();
  // RTLD_NOW resolves every symbol at once, so a missing dependency fails the open rather than a
  // later call, and RTLD_LOCAL keeps the exports out of global lookup.
  library.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library.handle_ == nullptr) library.error_ = LastDlError("cannot load library");
  return library;
}

void* DynamicLibrary::Symbol(const std::string& name) {
  if (handle_ == nullptr) {
    error_ = "library not loaded";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle_, name.c_str());
  if (address == nullptr) error_ = LastDlError("export not found");
  return address;
}

void DynamicLibrary::Release() noexcept {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

bool DynamicLibrary::IsResident(const std::string& path) {
  // RTLD_NOLOAD returns a handle only for a library already loaded and adds a reference, which
  // dlclose drops again.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

std::string ModuleDirectoryOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "./";
  std::string path(info.dli_fname);
  const auto slash = path.rfind('/');
  // Example: /opt/app/lib/libx.so gives /opt/app/lib/, while an address in no module or a name
  // without a slash gives ./.
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

}  // namespace pontalis
