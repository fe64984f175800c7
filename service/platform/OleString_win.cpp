#include <windows.h>
// after windows.h, which it needs
#include <oleauto.h>

#include "platform/OleString.h"

// On Windows the strings come from the system's OLE allocator, so a string
// allocated here can be freed by any module of the process and the other way
// round (the connection library allocates what the service frees).
namespace pontalis {

static_assert(sizeof(OleChar) == sizeof(OLECHAR));

OleStr OleStringAlloc(const OleChar* units, std::uint32_t count) {
  if (units == nullptr && count != 0) return nullptr;
  // SysAllocStringLen takes a UINT count and refuses lengths whose byte size
  // does not fit the 32-bit prefix.
  if (count > (UINT32_MAX - sizeof(std::uint32_t) - sizeof(OleChar)) / sizeof(OleChar)) {
    return nullptr;
  }
  BSTR text = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(units), count);
  return reinterpret_cast<OleStr>(text);
}

void OleStringFree(OleStr text) noexcept { ::SysFreeString(reinterpret_cast<BSTR>(text)); }

std::uint32_t OleStringLength(const OleChar* text) noexcept {
  return ::SysStringLen(reinterpret_cast<BSTR>(const_cast<OleChar*>(text)));
}

}  // namespace pontalis
