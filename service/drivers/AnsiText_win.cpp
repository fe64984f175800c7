#include <windows.h>

#include <string>

#include "drivers/AnsiText.h"

namespace pontalis {

// UTF-8 -> UTF-16 -> ANSI code page; characters the code page lacks become
// the system's default character.
std::string ParaAnsi(const std::string& utf8) {
  if (utf8.empty()) return {};
  int wide_len =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (wide_len <= 0) return utf8;
  std::wstring wide(static_cast<size_t>(wide_len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                      wide_len);
  int len = WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_len, nullptr, 0, nullptr, nullptr);
  if (len <= 0) return utf8;
  std::string out(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_len, out.data(), len, nullptr, nullptr);
  return out;
}

}  // namespace pontalis
