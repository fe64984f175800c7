/*
 * Turns a Windows error code into UTF-8 message text. The optional module's message table is
 * searched first, then the system's. The buffer allocated by FormatMessageW is always freed, and
 * trailing line breaks and spaces are cut off.
 */
#include <windows.h>

#include <memory>

#include "platform/SystemError.h"
#include "platform/Utf16.h"

namespace pontalis {
namespace {

struct LocalFreer {
  void operator()(wchar_t* p) const { ::LocalFree(p); }
};

}  // namespace

std::string SystemErrorText(unsigned long code, const char* module) {
  DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // GetModuleHandleA only finds a module already loaded in the process; when it is not loaded,
  // only the system table is searched.
  HMODULE source = module != nullptr ? ::GetModuleHandleA(module) : nullptr;
  if (source != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t* raw = nullptr;
  const DWORD n =
      ::FormatMessageW(flags, source, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreer> text(raw);
  if (n == 0 || raw == nullptr) return "error " + std::to_string(code);
  // Valid because wchar_t is a 16-bit UTF-16 unit on Windows.
  std::u16string units(reinterpret_cast<const char16_t*>(raw), n);
  while (!units.empty() &&
         (units.back() == u'\r' || units.back() == u'\n' || units.back() == u' ')) {
    units.pop_back();
  }
  return Utf16ToUtf8(units);
}

}  // namespace pontalis
