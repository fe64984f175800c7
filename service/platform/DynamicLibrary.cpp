/*
 * The move operations hand over the handle and the error text and leave the source unloaded, so
 * only one object ever releases the library.
 */
#include "platform/DynamicLibrary.h"

namespace pontalis {

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(other.handle_), error_(std::move(other.error_)) {
  other.handle_ = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = other.handle_;
    error_ = std::move(other.error_);
    other.handle_ = nullptr;
  }
  return *this;
}

}  // namespace pontalis
