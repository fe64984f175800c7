#pragma once

#include <string>

namespace pontalis {

// A shared library loaded at run time by file name, released when the object
// goes. A failed load leaves an object that is not loaded and says why.
class DynamicLibrary {
 public:
  static DynamicLibrary Open(const std::string& path);

  DynamicLibrary() = default;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  ~DynamicLibrary() { Release(); }

  bool IsLoaded() const noexcept { return handle_ != nullptr; }
  // Why the last Open or Symbol failed.
  const std::string& Error() const noexcept { return error_; }
  // Address of an export, or null (with Error() set) when there is none.
  void* Symbol(const std::string& name);
  void Release() noexcept;

  // Whether the library at this path is mapped into the process right now.
  static bool IsResident(const std::string& path);

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// Directory (ending in the path separator) of the module (executable or
// shared library) that holds the given code or data address.
std::string ModuleDirectoryOf(const void* address);

}  // namespace pontalis
