#pragma once

// Conversions between the program's 8-bit texts and the UTF-16 of the
// Windows API. Used only by the Windows sides of the platform layers.

#include <string>

namespace pontalis {

// UTF-8 to UTF-16. Invalid sequences become U+FFFD.
std::wstring WideFromUtf8(const std::string& text);
// UTF-16 to UTF-8.
std::string Utf8FromWide(const std::wstring& text);
// Text in the system's ANSI code page (file paths, as the C runtime takes
// them) to UTF-16.
std::wstring WideFromAnsi(const std::string& text);
// The system's text for a Win32 error code, without the trailing line break.
std::string SystemErrorText(unsigned long code);

}  // namespace pontalis
