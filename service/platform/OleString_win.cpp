// windows.h first: the OLE headers build on its types.
#include <windows.h>
// clang-format off
#include <oleauto.h>
// clang-format on

#include "platform/OleString.h"

// On Windows an OLE string is a BSTR of the system allocator, so a string
// made by the connection library is freed here and the other way round.
namespace pontalis {

static_assert(sizeof(OleChar) == sizeof(OLECHAR), "OLE strings hold 16-bit units");

OleStr OleStringAlloc(const OleChar* units, std::uint32_t count) {
  if (units == nullptr && count != 0) return nullptr;
  // SysAllocStringLen keeps the byte length in a 32-bit prefix.
  if (count > (UINT32_MAX - sizeof(std::uint32_t) - sizeof(OLECHAR)) / sizeof(OLECHAR)) {
    return nullptr;
  }
  BSTR text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(units), count);
  return reinterpret_cast<OleStr>(text);
}

void OleStringFree(OleStr text) noexcept { SysFreeString(reinterpret_cast<BSTR>(text)); }

std::uint32_t OleStringLength(const OleChar* text) noexcept {
  return SysStringLen(reinterpret_cast<BSTR>(const_cast<OleChar*>(text)));
}

}  // namespace pontalis
