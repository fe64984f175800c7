#pragma once

#include <string>
#include <string_view>

namespace pontalis {

// The service's texts are UTF-8. Files that other programs read or write in
// the system's ANSI code page (the service log, the AFD files) cross these
// two functions on their way out and in.
//
// POSIX side: identity, the code page there is UTF-8.
// Windows side: UTF-8 <-> UTF-16 <-> CP_ACP; a character the code page lacks
// becomes the code page's default character ("?").
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace pontalis
