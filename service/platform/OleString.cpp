/*
 * Converts between UTF-8 and OLE strings by way of UTF-16, and moves the held pointer between
 * owning wrappers so that exactly one of them frees it.
 */
#include "platform/OleString.h"

#include "platform/Utf16.h"

namespace pontalis {

OleStr OleStringFromUtf8(std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  // The byte length, twice the unit count, must fit the 32-bit prefix, so longer texts give null.
  if (units.size() > UINT32_MAX / 2) return nullptr;
  return OleStringAlloc(units.data(), static_cast<std::uint32_t>(units.size()));
}

std::string OleStringToUtf8(const OleChar* text) {
  if (text == nullptr) return {};
  return Utf16ToUtf8(std::u16string_view(text, OleStringLength(text)));
}

OleString& OleString::operator=(OleString&& other) noexcept {
  if (this != &other) {
    OleStringFree(text_);
    text_ = other.Release();
  }
  return *this;
}

// Freeing first means a reused variable never leaks its old string.
OleStr* OleString::Address() noexcept {
  OleStringFree(text_);
  text_ = nullptr;
  return &text_;
}

OleStr OleString::Release() noexcept {
  OleStr held = text_;
  text_ = nullptr;
  return held;
}

}  // namespace pontalis
