/*
 * Converts between UTF-8 and the ANSI code page by going through UTF-16 in two calls. An empty
 * input, or a conversion the API rejects, gives an empty result. Only the input to UTF-16 is
 * checked against the API's int length limit.
 */
#include <windows.h>

#include <climits>
#include <stdexcept>

#include "platform/TextEncoding.h"

namespace pontalis {
namespace {

// One conversion between an 8-bit code page and UTF-16. Texts past INT_MAX
// bytes cannot be passed to the API and are refused.
std::wstring ToWide(UINT code_page, std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > INT_MAX) throw std::length_error("text too long to convert");
  const int in_len = static_cast<int>(text.size());
  // Sizing pass first; the second call fills exactly `len` units.
  const int len = ::MultiByteToWideChar(code_page, 0, text.data(), in_len, nullptr, 0);
  // Input the API cannot convert gives an empty string; no exception is thrown.
  if (len <= 0) return {};
  std::wstring wide(static_cast<size_t>(len), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), in_len, wide.data(), len);
  return wide;
}

std::string FromWide(UINT code_page, const std::wstring& wide) {
  if (wide.empty()) return {};
  const int in_len = static_cast<int>(wide.size());
  const int len =
      ::WideCharToMultiByte(code_page, 0, wide.data(), in_len, nullptr, 0, nullptr, nullptr);
  if (len <= 0) return {};
  std::string out(static_cast<size_t>(len), '\0');
  ::WideCharToMultiByte(code_page, 0, wide.data(), in_len, out.data(), len, nullptr, nullptr);
  return out;
}

}  // namespace

// For example, "é" in UTF-8 (two bytes) becomes one UTF-16 unit, then one byte in a Western code
// page.
std::string Utf8ToAnsi(std::string_view utf8) { return FromWide(CP_ACP, ToWide(CP_UTF8, utf8)); }

std::string AnsiToUtf8(std::string_view ansi) { return FromWide(CP_UTF8, ToWide(CP_ACP, ansi)); }

}  // namespace pontalis
