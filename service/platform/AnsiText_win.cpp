/*
 * Converts UTF-8 to the ANSI code page in two API passes, UTF-8 to UTF-16 and then UTF-16 to the
 * code page; each pass is first asked for the size, then fills a buffer of that size.
 */
#include <windows.h>

#include <algorithm>

#include "platform/AnsiText.h"

namespace pontalis {

std::string ToAnsiCodePage(const std::string& utf8) {
  const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Pure ASCII text needs no conversion, and text too long for the APIs' int length cannot be
  // converted, so both come back unchanged.
  if (ascii || utf8.size() > static_cast<size_t>(INT_MAX)) return utf8;
  const int size = static_cast<int>(utf8.size());
  const int wide_size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  // With MB_ERR_INVALID_CHARS, invalid UTF-8 yields 0 here, so such text is returned as it came.
  if (wide_size <= 0) return utf8;
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), wide_size);
  // Characters the code page lacks become its default character ("?"), not a
  // look-alike.
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, nullptr,
                                    0, nullptr, nullptr);
  if (n <= 0) return utf8;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, out.data(), n, nullptr,
                      nullptr);
  return out;
}

}  // namespace pontalis
