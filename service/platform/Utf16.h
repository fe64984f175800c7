#pragma once

#include <string>
#include <string_view>

namespace pontalis {

// Conversions between the service's UTF-8 text and the UTF-16 units of OLE
// strings and ODBC wide calls. Malformed input (stray continuation bytes,
// truncated sequences, lone surrogates) becomes U+FFFD; nothing is read past
// the given view.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace pontalis
