#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pontalis {

// One UTF-16 code unit of an OLE string.
using OleChar = char16_t;

// An OLE string points at its first UTF-16 unit. The block behind it holds,
// in this order: the length in bytes as a 32-bit unsigned integer (4 bytes,
// native byte order), the units, and one NUL unit that the length does not
// count. A null pointer is the empty string. Strings cross between the
// service and the connection library, so both must allocate and free them
// with these functions only.
using OleStr = OleChar*;

// Returns a new string holding `count` units copied from `units` (which may
// be null when count is 0), or null when memory is exhausted or the length
// would not fit the prefix.
OleStr OleStringAlloc(const OleChar* units, std::uint32_t count);
// Frees a string from OleStringAlloc; null is allowed.
void OleStringFree(OleStr text) noexcept;
// Number of UTF-16 units, read from the prefix; 0 for null.
std::uint32_t OleStringLength(const OleChar* text) noexcept;

OleStr OleStringFromUtf8(std::string_view text);
std::string OleStringToUtf8(const OleChar* text);

// Owns one OLE string and frees it when it goes.
class OleString {
 public:
  OleString() = default;
  explicit OleString(OleStr owned) noexcept : text_(owned) {}
  OleString(const OleString&) = delete;
  OleString& operator=(const OleString&) = delete;
  OleString(OleString&& other) noexcept : text_(other.Release()) {}
  OleString& operator=(OleString&& other) noexcept;
  ~OleString() { OleStringFree(text_); }

  // For an out-parameter that receives a new string: frees what is held and
  // hands out the address of the (now null) variable.
  OleStr* Address() noexcept;
  OleStr Get() const noexcept { return text_; }
  OleStr Release() noexcept;
  std::string ToUtf8() const { return OleStringToUtf8(text_); }

 private:
  OleStr text_ = nullptr;
};

}  // namespace pontalis
